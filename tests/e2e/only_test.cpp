// End to end: OXBREL_ONLY and OXBREL_DRY_RUN over the stand-in, whose look
// answers from each project's "look" steps (a clean repository on main
// without them). Each label style, one at a time and with runs at once.
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <tuple>

namespace oxbrel::test {
namespace {

using namespace std::string_literals;
using JobsSetting = std::optional<std::string>;
using Json = nlohmann::ordered_json;

const std::string HEADERS =
    "# branch.oid 0123456789abcdef0123456789abcdef01234567\0# branch.head main\0"s;
const std::string DIRTY = HEADERS + "? new.txt\0"s;
const std::string PASSED_OVER_LINE_TAIL =
    R"("result":"passed over","status":null,"attempts":0,"started":null,"seconds":0})";

std::string jobsName(const JobsSetting& jobs) { return jobs ? "Jobs" + *jobs : "JobsUnset"; }

class Only : public ToolTest {
protected:
  // The project's look writes status and exits 0.
  void lookSays(const std::string& project, const std::string& status) {
    writeFile(dir_ / (project + "/look"), outStep(status) + "\n");
  }
  // The project's look fails as a broken repository's does.
  void lookFails(const std::string& project) {
    writeFile(dir_ / (project + "/look"),
              errStep("fatal: not a git repository: nowhere\n") + "\nexit:128\n");
  }
  // Writes what the look of the named projects says.
  void lookSaysDirty(const std::vector<std::string>& projects) {
    for (const std::string& project : projects)
      lookSays(project, DIRTY);
  }
  std::vector<Json> record() {
    std::istringstream lines(readFile(dir_ / "record"));
    std::vector<Json> rows;
    for (std::string line; std::getline(lines, line);)
      rows.push_back(Json::parse(line));
    return rows;
  }
};

// The bytes of the same runs in one label style.
struct StyleCase {
  const char* name;
  std::optional<std::string> label;
  // a dirty prints "x", b clean, c's look fails, d dirty prints nothing, e
  // clean.
  std::string shown;
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class OnlyEveryStyleAndMode
    : public Only,
      public ::testing::WithParamInterface<std::tuple<StyleCase, JobsSetting>> {
protected:
  OnlyEveryStyleAndMode() {
    options_.environment["OXBREL_LABEL"] = std::get<0>(GetParam()).label;
    options_.environment["OXBREL_JOBS"] = std::get<1>(GetParam());
  }
};

// A passed-over entry shows nothing and is left to do nowhere; a failing
// look is the run's failure, its output the block.
TEST_P(OnlyEveryStyleAndMode, PassedOverShowsNothingAndAFailingLookIsAFailedRun) {
  writeStepsProject("a", {outStep("x\n")});
  writeStepsProject("b", {outStep("never\n")});
  writeStepsProject("c", {outStep("never\n")});
  writeStepsProject("d", {"exit:0"});
  writeStepsProject("e", {outStep("never\n")});
  lookSaysDirty({"a", "d"});
  lookFails("c");
  writeList("a\nb\nc\nd\ne\n");
  options_.environment["OXBREL_ONLY"] = "dirty";
  options_.environment["OXBREL_FAILED"] = "failed";
  options_.environment["OXBREL_RECORD"] = "record";
  options_.environment["OXBREL_STATUS"] = "failures";
  expectResult(runTool({"file:steps"}), 2, textMode(std::get<0>(GetParam()).shown));
  EXPECT_EQ(readFile(dir_ / "failed"), "c\n");
  const std::vector<Json> rows = record();
  ASSERT_EQ(rows.size(), 5u);
  for (const std::size_t passed : {1u, 4u})
    EXPECT_EQ(rows[passed].dump(),
              R"({"entry":")" + std::string(1, char('a' + passed)) + R"(",)" +
                  PASSED_OVER_LINE_TAIL);
  EXPECT_EQ(rows[0]["result"], "ok");
  EXPECT_EQ(rows[0]["attempts"], 1);
  EXPECT_EQ(rows[2]["result"], "failed");
  EXPECT_EQ(rows[2]["status"], 128);
  EXPECT_EQ(rows[2]["attempts"], 1);
  EXPECT_TRUE(rows[2]["started"].is_string());
  EXPECT_EQ(rows[3]["result"], "ok");

  // Only what holds runs: nothing fails, nothing is left to do.
  options_.environment["OXBREL_ONLY"] = "clean,branch=ma?n";
  writeList("b\nd\ne\n");
  const std::string label = std::get<0>(GetParam()).label.value_or("");
  expectResult(runTool({"file:steps"}), 0,
               textMode(label == "prefix"   ? "b: never\ne: never\n"
                        : label == "header" ? "==> b <==\nnever\n\n==> e <==\nnever\n\n"
                                            : "never\n\nnever\n\n"));
  EXPECT_EQ(readFile(dir_ / "failed"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Styles, OnlyEveryStyleAndMode,
    ::testing::Combine(
        ::testing::Values(
            StyleCase{"Default", std::nullopt,
                      "x\n\nError in c\nfatal: not a git repository: nowhere\n\n\n"},
            StyleCase{"Prefix", "prefix",
                      "a: x\nError in c\nc: fatal: not a git repository: nowhere\n"},
            StyleCase{"Header", "header",
                      "==> a <==\nx\n\n==> c <==\nError in c\nfatal: not a git repository: "
                      "nowhere\n\n==> d <==\n\n"}),
        ::testing::Values(JobsSetting{}, JobsSetting{"3"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + jobsName(std::get<1>(info.param));
    });

class OnlyBothModes : public Only, public ::testing::WithParamInterface<JobsSetting> {
protected:
  OnlyBothModes() { options_.environment["OXBREL_JOBS"] = GetParam(); }
};

// A failing look halts the runs as a failed run does; a passed-over entry
// does not.
TEST_P(OnlyBothModes, AFailingLookHaltsAndPassingOverDoesNot) {
  writeStepsProject("a", {outStep("one\n")});
  writeStepsProject("b", {outStep("two\n")});
  writeStepsProject("c", {outStep("three\n")});
  lookSaysDirty({"b", "c"});
  writeList("a\nb\nc\n");
  options_.environment["OXBREL_ONLY"] = "dirty";
  options_.environment["OXBREL_HALT"] = "1";
  options_.environment["OXBREL_FAILED"] = "failed";
  expectResult(runTool({"file:steps"}), 0, textMode("two\n\nthree\n\n"));
  EXPECT_EQ(readFile(dir_ / "failed"), "");

  // One at a time nothing after the failing look starts; at once what
  // started already finishes, and its block follows.
  lookFails("a");
  const ProcessResult halted = runTool({"file:steps"});
  EXPECT_EQ(halted.status, 0);
  const std::string failedBlock = "Error in a\nfatal: not a git repository: nowhere\n\n";
  if (!GetParam()) {
    EXPECT_EQ(halted.standardOutput, textMode(failedBlock));
    EXPECT_EQ(readFile(dir_ / "failed"), "a\nb\nc\n");
  } else {
    EXPECT_TRUE(halted.standardOutput.starts_with(textMode(failedBlock)))
        << visible(halted.standardOutput);
    EXPECT_TRUE(readFile(dir_ / "failed").starts_with("a\n"));
  }
}

// Streamed, a passed-over entry shows nothing either: the bytes are those
// of the run without OXBREL_STREAM, in every label style.
TEST_P(OnlyBothModes, PassedOverShowsNothingWhenStreamed) {
  writeStepsProject("a", {outStep("x\n")});
  writeStepsProject("b", {outStep("never\n")});
  writeStepsProject("c", {"exit:0"});
  lookSaysDirty({"a", "c"});
  writeList("b\na\nb\nc\nb\n");
  options_.environment["OXBREL_ONLY"] = "dirty";
  for (const std::optional<std::string>& label :
       {std::optional<std::string>{}, std::optional<std::string>{"prefix"},
        std::optional<std::string>{"header"}}) {
    SCOPED_TRACE(label.value_or("default"));
    options_.environment["OXBREL_LABEL"] = label;
    options_.environment["OXBREL_STREAM"] = std::nullopt;
    const ProcessResult held = runTool({"file:steps"});
    options_.environment["OXBREL_STREAM"] = "1";
    expectResult(runTool({"file:steps"}), held.status, held.standardOutput, held.standardError);
    EXPECT_EQ(held.standardOutput.find("never"), std::string::npos);
  }
}

// The look is an attempt's first part: a retry looks again, and one that
// now passes over leaves the last attempt standing.
TEST_P(OnlyBothModes, RetryLooksAgain) {
  writeStepsProject("a", {outStep("ran\n")});
  // Fails once, then holds.
  writeFile(dir_ / "a/look", "first:1:exit:128\n" + outStep(DIRTY) + "\n");
  writeList("a\n");
  options_.environment["OXBREL_ONLY"] = "untracked";
  options_.environment["OXBREL_RETRY"] = "1";
  options_.environment["OXBREL_RECORD"] = "record";
  expectResult(runTool({"file:steps"}), 0, textMode("ran\n\n"),
               textMode("Trying a again in 1 s (attempt 2 of 2)\n"));
  std::vector<Json> rows = record();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["result"], "ok");
  EXPECT_EQ(rows[0]["attempts"], 2);

  // The run fails; its retry's look passes over ("run 2" is no status
  // record): the retry is called off, the failed attempt standing.
  writeStepsProject("c", {outStep("failing\n"), "exit:1"});
  writeFile(dir_ / "c/look", "first:1:" + outStep(DIRTY) + "\n");
  writeList("c\n");
  expectResult(runTool({"file:steps"}), 0, textMode("Error in c\nfailing\n\n"),
               textMode("Trying c again in 1 s (attempt 2 of 2)\n"
                        "Not trying c again (passed over)\n"));
  rows = record();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["result"], "failed");
  EXPECT_EQ(rows[0]["attempts"], 1);
}

// The look is part of the run's time and its limit: a look and a run that
// each take most of it are timed out together.
TEST_P(OnlyBothModes, TheLookCountsInTheTimeLimit) {
  writeStepsProject("a", {outStep("ran\n"), "sleep:1800", outStep("done\n")});
  writeFile(dir_ / "a/look", "sleep:1800\n" + outStep(DIRTY) + "\n");
  writeStepsProject("b", {outStep("never\n")});
  writeFile(dir_ / "b/look", "sleep:60000\n");
  writeList("a\nb\n");
  options_.environment["OXBREL_ONLY"] = "dirty";
  options_.environment["OXBREL_TIMEOUT"] = "3";
  options_.environment["OXBREL_RECORD"] = "record";
  const ProcessResult result = runTool({"file:steps"});
  EXPECT_EQ(result.status, 0);
  // Whether a's run wrote its first line before the limit depends on how
  // busy the machine is; that it never finished does not.
  const std::string out = result.standardOutput;
  EXPECT_TRUE(out.starts_with(textMode("Error in a\n"))) << visible(out);
  EXPECT_EQ(out.find("done"), std::string::npos) << visible(out);
  EXPECT_TRUE(out.ends_with(textMode("Timed out after 3 s\n\nError in b\nTimed out after 3 s\n\n")))
      << visible(out);
  const std::vector<Json> rows = record();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["result"], "timed out");
  EXPECT_EQ(rows[1]["result"], "timed out");
}

// The list of what would run, in list order, for another run to take; a
// failing look's block on standard error, counted by the status; neither
// file written; the label ignored.
TEST_P(OnlyBothModes, DryRunListsWhatWouldRun) {
  writeStepsProject("a", {outStep("never\n")});
  writeStepsProject("b", {outStep("never\n")});
  writeStepsProject("c", {outStep("never\n")});
  writeStepsProject("d", {outStep("never\n")});
  lookSaysDirty({"a", "d"});
  lookFails("c");
  writeList("  a \nb\nmissing\nc\nd\n");
  writeFile(dir_ / "failed", "old failed\n");
  writeFile(dir_ / "record", "old record\n");
  options_.environment["OXBREL_DRY_RUN"] = "1";
  options_.environment["OXBREL_MISSING"] = "skip";
  options_.environment["OXBREL_LABEL"] = "prefix";
  options_.environment["OXBREL_FAILED"] = "failed";
  options_.environment["OXBREL_RECORD"] = "record";
  options_.environment["OXBREL_TIMEOUT"] = "600";
  options_.environment["OXBREL_SUMMARY"] = "1";
  expectResult(runTool({"file:steps"}), 0, textMode("a\nb\nc\nd\n"),
               textMode("missing is not git project dir, skipped\n"));

  options_.environment["OXBREL_ONLY"] = "dirty";
  expectResult(runTool({"file:steps"}), 0, textMode("a\nd\n"),
               textMode("missing is not git project dir, skipped\nError in c\nfatal: not a git "
                        "repository: nowhere\n\n"));
  options_.environment["OXBREL_STATUS"] = "failures";
  options_.environment["OXBREL_MISSING"] = std::nullopt;
  writeList("a\nb\nc\nd\n");
  expectResult(runTool({"file:steps"}), 2, textMode("a\nd\n"),
               textMode("Error in c\nfatal: not a git repository: nowhere\n\n"));
  lookSays("c", DIRTY);
  expectResult(runTool({"file:steps"}), 0, textMode("a\nc\nd\n"));
  EXPECT_EQ(readFile(dir_ / "failed"), "old failed\n");
  EXPECT_EQ(readFile(dir_ / "record"), "old record\n");
}

// Without conditions nothing is looked at: no git is needed at all.
TEST_P(OnlyBothModes, DryRunWithoutConditionsNeedsNoGit) {
  makeGitProject(dir_ / "a");
  makeGitProject(dir_ / "b");
  writeList("a\nb\na\n");
  options_.environment["OXBREL_DRY_RUN"] = "1";
  options_.environment["PATH"] = dir_ / "nothing";
  expectResult(runTool({"status"}), 0, textMode("a\nb\na\n"));
}

INSTANTIATE_TEST_SUITE_P(Modes, OnlyBothModes,
                         ::testing::Values(JobsSetting{}, JobsSetting{"4"}),
                         [](const auto& info) { return jobsName(info.param); });

TEST_F(Only, BadValuesRefuseTheRun) {
  makeGitProject(dir_ / "a");
  writeList("a\n");
  options_.environment["OXBREL_ONLY"] = "dirty,staged";
  options_.environment["OXBREL_DRY_RUN"] = "yes";
  options_.environment["OXBREL_MISSING"] = "skip";
  expectResult(runTool({"status"}), 1,
               textMode(std::string(REPORT_HEAD) +
                        "OXBREL_ONLY must be conditions from changed, untracked, dirty, clean, "
                        "branch=<pattern>, upstream, ahead, behind, each may start with \"!\", "
                        "not \"dirty,staged\"\n"
                        "OXBREL_DRY_RUN must be \"1\", not \"yes\"\n"));
}

} // namespace
} // namespace oxbrel::test
