// End to end: OXBREL_RETRY and OXBREL_HALT, one at a time and with runs at
// once, alone and with the other modes. A project's "first:N:STEP" counts
// its runs in the project, so each attempt writes which one it is.
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>

namespace oxbrel::test {
namespace {

using JobsSetting = std::optional<std::string>;
using Json = nlohmann::ordered_json;

// Two at once: in the halting cases the first two entries take both slots,
// so what comes after the failed one is as one at a time.
const JobsSetting BOTH_MODES[] = {JobsSetting{}, JobsSetting{"2"}};

std::string modeName(const JobsSetting& jobs) {
  return jobs ? "OXBREL_JOBS=" + *jobs : std::string("OXBREL_JOBS unset");
}

const std::map<std::string, std::vector<std::string>> PROJECTS{
    {"a", {outStep("one\n")}},
    {"b", {errStep("bad\n"), "exit:3"}},
    {"c", {outStep("three\n")}},
    {"d", {outStep("four\n")}},
    // Fails once, then succeeds.
    {"flaky", {"first:1:exit:1"}},
    // Fails twice.
    {"stubborn", {"first:2:exit:1"}},
    // Its first attempt hangs; the next one takes a while, but less than a
    // limit of its own.
    {"hangfirst", {"first:1:sleep:60000", "sleep:300"}},
    // Still going when the run after it fails.
    {"slow", {"sleep:2000", outStep("slow\n")}},
    // git is done at once, with a success or a failure of its own, but
    // leaves a process holding the output.
    {"leftover", {outStep("done\n"), "background:60000"}},
    {"leftoverfails", {errStep("bad\n"), "background:60000", "exit:3"}},
};

// What one record line is to say.
struct Recorded {
  std::string result;
  unsigned attempts;
  // git's own status, where the case says it.
  std::optional<int> status = std::nullopt;
};

struct Case {
  const char* name;
  std::map<std::string, std::string> environment;
  std::string list;
  long long status;
  // LF line ends; the tool's text mode is applied to them.
  std::string standardOutput;
  std::string standardError;
  // The projects whose git started at all.
  std::set<std::string> ran;
  // The pauses the run must at least have taken.
  double atLeastSeconds = 0;
  // With OXBREL_FAILED=failed.
  std::optional<std::string> failed = std::nullopt;
  // With OXBREL_RECORD=runs.jsonl, in list order.
  std::vector<Recorded> record = {};
};

void PrintTo(const Case& c, std::ostream* stream) { *stream << c.name; }

std::string trying(const std::string& entry, int pause, int attempt, int attempts) {
  return "Trying " + entry + " again in " + std::to_string(pause) + " s (attempt " +
         std::to_string(attempt) + " of " + std::to_string(attempts) + ")\n";
}

const Case CASES[] = {
    {.name = "RetriedRunShowsOnlyItsLastAttempt",
     .environment = {{"OXBREL_RETRY", "1"}},
     .list = "a\nflaky\nc\n",
     .status = 0,
     .standardOutput = "one\n\nrun 2\n\nthree\n\n",
     .standardError = trying("flaky", 1, 2, 2),
     .ran = {"a", "flaky", "c"},
     .atLeastSeconds = 1.0},
    {.name = "RunFailingForGoodAfterItsRetries",
     .environment = {{"OXBREL_RETRY", "1"},
                     {"OXBREL_STATUS", "failures"},
                     {"OXBREL_FAILED", "failed"},
                     {"OXBREL_RECORD", "runs.jsonl"}},
     .list = "stubborn\na\n",
     .status = 2,
     .standardOutput = "Error in stubborn\nrun 2\n\none\n\n",
     .standardError = trying("stubborn", 1, 2, 2),
     .ran = {"stubborn", "a"},
     .atLeastSeconds = 1.0,
     .failed = "stubborn\n",
     .record = {{"failed", 2}, {"ok", 1}}},
    {.name = "PausesDouble",
     .environment = {{"OXBREL_RETRY", "2"}, {"OXBREL_RECORD", "runs.jsonl"}},
     .list = "stubborn\n",
     .status = 0,
     .standardOutput = "run 3\n\n",
     .standardError = trying("stubborn", 1, 2, 3) + trying("stubborn", 2, 3, 3),
     .ran = {"stubborn"},
     .atLeastSeconds = 3.0,
     .failed = std::nullopt,
     .record = {{"ok", 3}}},
    // The second attempt takes longer than what was left of the first's
    // limit.
    {.name = "TimedOutAttemptIsTriedAgainWithALimitOfItsOwn",
     .environment = {{"OXBREL_RETRY", "1"},
                     {"OXBREL_TIMEOUT", "4"},
                     {"OXBREL_RECORD", "runs.jsonl"}},
     .list = "hangfirst\n",
     .status = 0,
     .standardOutput = "run 2\n\n",
     .standardError = trying("hangfirst", 1, 2, 2),
     .ran = {"hangfirst"},
     .atLeastSeconds = 5.0,
     .failed = std::nullopt,
     .record = {{"ok", 2}}},
    {.name = "SucceedingRunsAreNotTriedAgain",
     .environment = {{"OXBREL_RETRY", "10"}, {"OXBREL_RECORD", "runs.jsonl"}},
     .list = "a\nc\n",
     .status = 0,
     .standardOutput = "one\n\nthree\n\n",
     .standardError = "",
     .ran = {"a", "c"},
     .atLeastSeconds = 0,
     .failed = std::nullopt,
     .record = {{"ok", 1}, {"ok", 1}}},
    {.name = "RetryWithPrefixLabelsFromStandardInput",
     .environment = {{"OXBREL_RETRY", "1"}, {"OXBREL_LABEL", "prefix"}, {"OXBREL_LIST", "-"}},
     .list = "flaky\na\n",
     .status = 0,
     .standardOutput = "flaky: run 2\na: one\n",
     .standardError = trying("flaky", 1, 2, 2),
     .ran = {"flaky", "a"},
     .atLeastSeconds = 1.0},
    {.name = "HaltLeavesTheLaterEntriesToDo",
     .environment = {{"OXBREL_HALT", "1"},
                     {"OXBREL_FAILED", "failed"},
                     {"OXBREL_RECORD", "runs.jsonl"},
                     {"OXBREL_STATUS", "failures"}},
     .list = "slow\nb\nc\nd\n",
     .status = 2,
     .standardOutput = "slow\n\nError in b\nbad\n\n",
     .standardError = "",
     .ran = {"slow", "b"},
     .atLeastSeconds = 0,
     .failed = "b\nc\nd\n",
     .record = {{"ok", 1}, {"failed", 1}, {"not run", 0}, {"not run", 0}}},
    // The limit ends what git left, and says so; the run is git's: done,
    // so neither tried again nor left to do, or failed with git's status
    // and tried again as any failed run.
    {.name = "GitDoneInTimeKeepsItsResultWhenTheLimitEndsWhatItLeft",
     .environment = {{"OXBREL_RETRY", "1"},
                     {"OXBREL_TIMEOUT", "4"},
                     {"OXBREL_FAILED", "failed"},
                     {"OXBREL_RECORD", "runs.jsonl"},
                     {"OXBREL_STATUS", "failures"}},
     .list = "leftover\nleftoverfails\n",
     .status = 2,
     .standardOutput = "done\nEnded what git left running after 4 s\n\n"
                       "Error in leftoverfails\nbad\nEnded what git left running after 4 s\n\n",
     .standardError = trying("leftoverfails", 1, 2, 2),
     .ran = {"leftover", "leftoverfails"},
     .atLeastSeconds = 5.0,
     .failed = "leftoverfails\n",
     .record = {{"ok", 1, 0}, {"failed", 2, 3}}},
    {.name = "HaltWithHeaderLabels",
     .environment = {{"OXBREL_HALT", "1"}, {"OXBREL_LABEL", "header"}},
     .list = "slow\nb\nc\n",
     .status = 0,
     .standardOutput = "==> slow <==\nslow\n\n==> b <==\nError in b\nbad\n\n",
     .standardError = "",
     .ran = {"slow", "b"}},
    {.name = "HaltAfterARetryThatSucceeded",
     .environment = {{"OXBREL_HALT", "1"}, {"OXBREL_RETRY", "1"}},
     .list = "flaky\nc\n",
     .status = 0,
     .standardOutput = "run 2\n\nthree\n\n",
     .standardError = trying("flaky", 1, 2, 2),
     .ran = {"flaky", "c"},
     .atLeastSeconds = 1.0},
};

class Projects : public ToolTest {
protected:
  Projects() {
    for (const auto& [project, steps] : PROJECTS)
      writeStepsProject(project, steps);
  }

  // Every project as before any run: no count of runs, no mark of a start.
  void resetProjects() {
    for (const auto& [project, steps] : PROJECTS) {
      std::filesystem::remove(toPath(dir_ / (project + "/runs")));
      std::filesystem::remove(toPath(dir_ / (project + "/ran")));
    }
  }

  std::set<std::string> projectsThatRan() {
    std::set<std::string> ran;
    for (const auto& [project, steps] : PROJECTS)
      if (std::filesystem::exists(toPath(dir_ / (project + "/ran"))))
        ran.insert(project);
    return ran;
  }

  // A mark in the project shows that its git started.
  ProcessResult runMarked(const JobsSetting& jobs, const std::map<std::string, std::string>& environment,
                          const std::string& list) {
    resetProjects();
    for (const auto& [project, steps] : PROJECTS) {
      std::vector<std::string> marked{"touch:ran"};
      marked.insert(marked.end(), steps.begin(), steps.end());
      writeSteps(project, marked);
    }
    options_.environment["OXBREL_JOBS"] = jobs;
    for (const auto& [name, value] : environment)
      options_.environment[name] = value;
    if (environment.contains("OXBREL_LIST")) {
      writeFile(dir_ / "input", list);
      options_.standardInput = dir_ / "input";
    } else {
      writeList(list);
    }
    return runTool({"file:steps"});
  }
};

class HaltAndRetry : public Projects, public ::testing::WithParamInterface<Case> {};

void expectRecord(const std::string& text, const std::vector<Recorded>& rows,
                  double atLeastSeconds) {
  std::istringstream lines(text);
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);)
    read.push_back(line);
  ASSERT_EQ(read.size(), rows.size()) << text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(read[i]);
    const Json line = Json::parse(read[i]);
    EXPECT_EQ(line["result"], rows[i].result);
    EXPECT_EQ(line["attempts"], rows[i].attempts);
    if (rows[i].status) {
      EXPECT_EQ(line["status"], *rows[i].status);
    }
    // From the first start to the last end, the pauses included.
    if (rows[i].attempts > 1) {
      EXPECT_GE(line["seconds"].get<double>(), atLeastSeconds);
    }
  }
}

TEST_P(HaltAndRetry, WritesTheLastAttemptsAndStopsAtAFailureAsAsked) {
  const Case& c = GetParam();
  for (const JobsSetting& jobs : BOTH_MODES) {
    SCOPED_TRACE(modeName(jobs));
    const auto before = std::chrono::steady_clock::now();
    const ProcessResult result = runMarked(jobs, c.environment, c.list);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    expectResult(result, c.status, textMode(c.standardOutput), textMode(c.standardError));
    EXPECT_EQ(projectsThatRan(), c.ran);
    // The pauses happened, give or take the clock's grain.
    EXPECT_GE(seconds, c.atLeastSeconds - 0.05);
    if (c.failed) {
      EXPECT_EQ(readFile(dir_ / "failed"), *c.failed);
    }
    if (!c.record.empty()) {
      expectRecord(readFile(dir_ / "runs.jsonl"), c.record, c.atLeastSeconds);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HaltAndRetry, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Halting comes after the retries. One at a time nothing runs in the pause;
// at once the pause holds no slot, so the next entry runs meanwhile, is
// already going when the halt comes, and is written.
TEST_F(Projects, HaltComesAfterTheRetriesAndARetryHoldsNoSlot) {
  const std::map<std::string, std::string> environment{
      {"OXBREL_HALT", "1"}, {"OXBREL_RETRY", "1"}, {"OXBREL_FAILED", "failed"}};
  expectResult(runMarked(std::nullopt, environment, "stubborn\nc\n"), 0,
               textMode("Error in stubborn\nrun 2\n\n"), textMode(trying("stubborn", 1, 2, 2)));
  EXPECT_EQ(projectsThatRan(), (std::set<std::string>{"stubborn"}));
  EXPECT_EQ(readFile(dir_ / "failed"), "stubborn\nc\n");

  expectResult(runMarked("2", environment, "stubborn\nc\nd\n"), 0,
               textMode("Error in stubborn\nrun 2\n\nthree\n\nfour\n\n"),
               textMode(trying("stubborn", 1, 2, 2)));
  EXPECT_EQ(readFile(dir_ / "failed"), "stubborn\n");
}

TEST_F(ToolTest, BadHaltAndRetryValuesAreProblemsInTheirPlace) {
  writeList("missing\n");
  options_.environment["OXBREL_STATUS"] = "all";
  options_.environment["OXBREL_HALT"] = "yes";
  options_.environment["OXBREL_RETRY"] = "0";
  options_.environment["OXBREL_EMPTY"] = "show";
  expectResult(runTool({"status"}), 1,
               textMode(std::string(REPORT_HEAD) +
                        "OXBREL_STATUS must be \"failures\", not \"all\"\n"
                        "OXBREL_HALT must be \"1\", not \"yes\"\n"
                        "OXBREL_RETRY must be a number of retries from 1 to 10, not \"0\"\n"
                        "OXBREL_EMPTY must be \"hide\", not \"show\"\n"
                        "missing is not git project dir\n"));
}

} // namespace
} // namespace oxbrel::test
