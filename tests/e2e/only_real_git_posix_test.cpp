// End to end with the real git: OXBREL_ONLY's every word and its opposite
// over repositories in each state, the dry run listing them and the runs
// going only where they hold, one at a time and with runs at once.
#include "real_git_posix.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace oxbrel::test {
namespace {

using JobsSetting = std::optional<std::string>;
using Json = nlohmann::ordered_json;

// In list order, one repository per state.
const std::vector<std::string> STATES{"clean",    "modified", "staged", "untracked",
                                      "ignored",  "detached", "even",   "ahead",
                                      "behind",   "diverged"};

class OnlyRealGit : public RealGit, public ::testing::WithParamInterface<JobsSetting> {
protected:
  void SetUp() override {
    RealGit::SetUp();
    if (IsSkipped())
      return;
    options_.environment["OXBREL_JOBS"] = GetParam();
    makeRepository("clean");
    gitOk(dir_ / "clean", {"branch", "-q", "-m", "main"});
    makeRepository("modified");
    writeFile(dir_ / "modified/tracked.txt", "changed\n");
    makeRepository("staged");
    writeFile(dir_ / "staged/new.txt", "new\n");
    gitOk(dir_ / "staged", {"add", "new.txt"});
    makeRepository("untracked");
    writeFile(dir_ / "untracked/new.txt", "new\n");
    makeRepository("ignored");
    writeFile(dir_ / "ignored/.gitignore", "*.log\n");
    gitOk(dir_ / "ignored", {"add", ".gitignore"});
    gitOk(dir_ / "ignored", {"commit", "-q", "-m", "ignore logs"});
    writeFile(dir_ / "ignored/build.log", "log\n");
    makeRepository("detached");
    gitOk(dir_ / "detached", {"checkout", "-q", "--detach"});
    // Clones of one origin: behind and diverged fetch a commit they lack,
    // ahead and diverged make one the origin lacks.
    makeRepository("origin");
    for (const char* clone : {"behind", "diverged"})
      gitOk(dir_.path(), {"clone", "-q", "origin", clone});
    writeFile(dir_ / "origin/tracked.txt", "second\n");
    gitOk(dir_ / "origin", {"commit", "-q", "-am", "second"});
    for (const char* clone : {"even", "ahead"})
      gitOk(dir_.path(), {"clone", "-q", "origin", clone});
    for (const char* clone : {"behind", "diverged"})
      gitOk(dir_ / clone, {"fetch", "-q"});
    for (const char* clone : {"ahead", "diverged"}) {
      writeFile(dir_ / clone + "/own.txt", "own\n");
      gitOk(dir_ / clone, {"add", "own.txt"});
      gitOk(dir_ / clone, {"commit", "-q", "-m", "own"});
    }
    std::string list;
    for (const std::string& state : STATES)
      list += state + "\n";
    writeList(list);
  }

  // What the dry run lists for only.
  ProcessResult listed(const std::string& only) {
    options_.environment["OXBREL_ONLY"] = only;
    options_.environment["OXBREL_DRY_RUN"] = "1";
    return runTool({"status"});
  }
};

// Each word's list, and its opposite's: every other state.
TEST_P(OnlyRealGit, EveryWordAndItsOpposite) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> words{
      {"changed", {"modified", "staged"}},
      {"untracked", {"untracked"}},
      {"dirty", {"modified", "staged", "untracked"}},
      {"clean", {"clean", "ignored", "detached", "even", "ahead", "behind", "diverged"}},
      {"upstream", {"even", "ahead", "behind", "diverged"}},
      {"ahead", {"ahead", "diverged"}},
      {"behind", {"behind", "diverged"}},
      {"branch=main", {"clean"}},
      {"branch=HEAD", {"detached"}},
      {"branch=m?st[e]r",
       {"modified", "staged", "untracked", "ignored", "even", "ahead", "behind", "diverged"}},
      {"branch=*", {"clean", "modified", "staged", "untracked", "ignored", "even", "ahead",
                    "behind", "diverged"}},
  };
  for (const auto& [word, holding] : words) {
    SCOPED_TRACE(word);
    std::string yes;
    std::string no;
    for (const std::string& state : STATES)
      (std::find(holding.begin(), holding.end(), state) != holding.end() ? yes : no) +=
          state + "\n";
    expectResult(listed(word), 0, yes);
    expectResult(listed("!" + word), 0, no);
  }
  // Every one must hold.
  expectResult(listed("clean,behind,!ahead"), 0, "behind\n");
  expectResult(listed("dirty,clean"), 0, "");
}

// The runs themselves go only where the conditions hold; the others are
// passed over in the record, and a look git refuses is a failed run.
TEST_P(OnlyRealGit, RunsOnlyWhereTheConditionsHold) {
  makeDirectory(dir_ / "broken");
  writeFile(dir_ / "broken/.git", "gitdir: nowhere\n");
  const ProcessResult refused = git(dir_ / "broken", {"status", "--porcelain=v2", "--branch", "-z"});
  ASSERT_NE(refused.status, 0);
  writeList("clean\nahead\nbroken\ndiverged\nuntracked\n");
  options_.environment["OXBREL_ONLY"] = "ahead";
  options_.environment["OXBREL_LABEL"] = "header";
  options_.environment["OXBREL_RECORD"] = "record";
  options_.environment["OXBREL_FAILED"] = "failed";
  options_.environment["OXBREL_STATUS"] = "failures";
  expectResult(runTool({"log", "-1", "--format=%s"}), 2,
               "==> ahead <==\nown\n\n==> broken <==\nError in broken\n" +
                   refused.standardError + "\n==> diverged <==\nown\n\n");
  EXPECT_EQ(readFile(dir_ / "failed"), "broken\n");
  std::istringstream lines(readFile(dir_ / "record"));
  std::vector<std::string> results;
  for (std::string line; std::getline(lines, line);) {
    const Json row = Json::parse(line);
    results.push_back(row["entry"].get<std::string>() + " " + row["result"].get<std::string>() +
                      " " + row["status"].dump() + " " + row["attempts"].dump());
  }
  EXPECT_EQ(results, (std::vector<std::string>{
                         "clean passed over null 0", "ahead ok 0 1",
                         "broken failed " + std::to_string(refused.status) + " 1",
                         "diverged ok 0 1", "untracked passed over null 0"}));
  // The dry run names the failed look on standard error only.
  options_.environment["OXBREL_DRY_RUN"] = "1";
  expectResult(runTool({"log"}), 2, "ahead\ndiverged\n",
               "Error in broken\n" + refused.standardError + "\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, OnlyRealGit, ::testing::Values(JobsSetting{}, JobsSetting{"4"}),
                         [](const auto& info) {
                           return info.param ? "Jobs" + *info.param : std::string("JobsUnset");
                         });

} // namespace
} // namespace oxbrel::test
