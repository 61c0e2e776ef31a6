// End to end: a time limit per run (OXBREL_TIMEOUT), one at a time and with
// runs at once. A run past it ends with everything it started, its block
// says so, and the runs after it go on; a run within it is unchanged.
#include "tool_run.h"

#include <chrono>
#include <thread>
#include <tuple>

namespace oxbrel::test {
namespace {

using namespace std::chrono_literals;
using JobsSetting = std::optional<std::string>;
const auto JOBS_SETTINGS = ::testing::Values(JobsSetting{}, JobsSetting{"4"});

std::string jobsName(const JobsSetting& jobs) { return jobs ? "Jobs" + *jobs : "JobsUnset"; }

// How long after its start the process the hanging git leaves behind writes
// its marker file; the tool must have ended well before.
constexpr auto MARKER_DELAY = 8000ms;

class TimeLimit : public ToolTest, public ::testing::WithParamInterface<JobsSetting> {
protected:
  TimeLimit() { options_.environment["OXBREL_JOBS"] = GetParam(); }

  // a and c print a line; hang prints one (without its newline when asked),
  // leaves a process behind that holds its output and would write a marker
  // file, and sleeps for a minute.
  void writeHangingProjects(const std::string& hangOutput) {
    writeStepsProject("a", {outStep("one\n")});
    std::vector<std::string> hang;
    if (!hangOutput.empty())
      hang.push_back(outStep(hangOutput));
    hang.push_back("marker:" + std::to_string(MARKER_DELAY.count()) + ":marker");
    hang.push_back("sleep:60000");
    writeStepsProject("hang", hang);
    writeStepsProject("c", {outStep("three\n")});
    writeList("a\nhang\nc\n");
  }

  // The tool with the limit, and how long it took.
  std::pair<ProcessResult, std::chrono::duration<double>> runLimited(
      const std::optional<std::string>& limit, const std::vector<std::string>& arguments) {
    options_.environment["OXBREL_TIMEOUT"] = limit;
    const auto start = std::chrono::steady_clock::now();
    ProcessResult result = runTool(arguments);
    return {std::move(result), std::chrono::steady_clock::now() - start};
  }

  // Once the left-behind process would have written it, the marker is not
  // there: it was ended with git.
  void expectNoMarker(std::chrono::duration<double> elapsed) {
    if (elapsed < MARKER_DELAY + 500ms)
      std::this_thread::sleep_for(MARKER_DELAY + 500ms - elapsed);
    EXPECT_FALSE(std::filesystem::exists(toPath(dir_ / "hang/marker")));
  }
};

// The block is exact; the tool ends at the limit, not when the process left
// behind lets go of the output, and that process is gone too.
TEST_P(TimeLimit, EndsAHangingRunAndEverythingItStarted) {
  writeHangingProjects("started\n");
  const auto [result, elapsed] = runLimited("4", {"file:steps"});
  expectResult(result, 0,
               textMode("one\n\nError in hang\nstarted\nTimed out after 4 s\n\nthree\n\n"));
  EXPECT_GE(elapsed, 4s);
  // Not when the process left behind would have let go of the output.
  EXPECT_LT(elapsed, MARKER_DELAY);
  expectNoMarker(elapsed);
}

// The value as written; output without a final newline gets one before the
// line, and no output none.
TEST_P(TimeLimit, DecimalLimitAndOutputWithoutFinalNewline) {
  writeHangingProjects("partial");
  const auto [result, elapsed] = runLimited("4.5", {"file:steps"});
  expectResult(result, 0,
               textMode("one\n\nError in hang\npartial\nTimed out after 4.5 s\n\nthree\n\n"));
  EXPECT_GE(elapsed, 4500ms);
  expectNoMarker(elapsed);

  writeHangingProjects("");
  expectResult(runLimited("4.25", {"file:steps"}).first, 0,
               textMode("one\n\nError in hang\nTimed out after 4.25 s\n\nthree\n\n"));
}

// A timed-out run is a failed one: it is left to do in the failed list.
TEST_P(TimeLimit, TimedOutRunIsListedAsFailed) {
  writeHangingProjects("started\n");
  options_.environment["OXBREL_FAILED"] = dir_ / "failed.list";
  expectResult(runLimited("4", {"file:steps"}).first, 0,
               textMode("one\n\nError in hang\nstarted\nTimed out after 4 s\n\nthree\n\n"));
  EXPECT_EQ(readFile(dir_ / "failed.list"), "hang\n");
}

// With labels the line is one of the block's lines like any other.
TEST_P(TimeLimit, TimeoutLineIsLabelledLikeTheOthers) {
  writeHangingProjects("started\n");
  options_.environment["OXBREL_LABEL"] = "prefix";
  expectResult(runLimited("4", {"file:steps"}).first, 0,
               textMode("a: one\nError in hang\nhang: started\nhang: Timed out after 4 s\n"
                        "c: three\n"));
  options_.environment["OXBREL_LABEL"] = "header";
  expectResult(runLimited("4", {"file:steps"}).first, 0,
               textMode("==> a <==\none\n\n==> hang <==\nError in hang\nstarted\n"
                        "Timed out after 4 s\n\n==> c <==\nthree\n\n"));
}

// Runs within the limit (failures, output without a final newline, a
// process left behind that ends in time) are byte for byte as without one,
// and so is an empty value.
TEST_P(TimeLimit, RunsWithinTheLimitAreUnchanged) {
  writeStepsProject("a", {outStep("one\ntwo\n")});
  writeStepsProject("b", {outStep("bad\n"), errStep("fatal: no\n"), "exit:3"});
  writeStepsProject("c", {"exit:0"});
  writeStepsProject("d", {outStep("no newline")});
  writeStepsProject("e", {"background:300", outStep("early\n")});
  writeList("a\nb\nc\nd\ne\n");
  const std::string expected =
      "one\ntwo\n\nError in b\nbad\nfatal: no\n\n\nno newline\nearly\nlate\n\n";
  expectResult(runLimited(std::nullopt, {"file:steps"}).first, 0, textMode(expected));
  for (const std::string limit : {"600", "", "30.5"}) {
    SCOPED_TRACE(limit);
    expectResult(runLimited(limit, {"file:steps"}).first, 0, textMode(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TimeLimit, JOBS_SETTINGS,
                         [](const auto& info) { return jobsName(info.param); });

// Anything but seconds from 0.001 to a week, as digits with up to three
// decimals, is a problem of the invocation, after OXBREL_JOBS's and
// OXBREL_LABEL's and before the list's; nothing runs.
TEST_F(ToolTest, BadTimeLimitIsAProblemOfTheInvocation) {
  makeGitProject(dir_ / "a");
  writeList("a\n");
  for (const std::string value :
       {"0", "0.000", "-1", "5s", "1e3", " 5", "5 ", "1.", ".5", "1.2345", "604801", "604800.001",
        "1,5", "+1", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    options_.environment["OXBREL_TIMEOUT"] = value;
    expectResult(runTool({outStep("ran\n")}), 1,
                 textMode(std::string(REPORT_HEAD) +
                          "OXBREL_TIMEOUT must be a number of seconds from 0.001 to 604800, not \"" +
                          value + "\"\n"));
  }

  std::filesystem::remove(toPath(dir_ / "project.list"));
  options_.environment["OXBREL_JOBS"] = "x";
  options_.environment["OXBREL_LABEL"] = "y";
  options_.environment["OXBREL_TIMEOUT"] = "z";
  expectResult(runTool({}), 1,
               textMode(std::string(REPORT_HEAD) + "No parameters given\n" +
                        "OXBREL_JOBS must be a number from 0 to 256, not \"x\"\n" +
                        "OXBREL_LABEL must be \"prefix\" or \"header\", not \"y\"\n" +
                        "OXBREL_TIMEOUT must be a number of seconds from 0.001 to 604800, not \"z\"\n" +
                        "No project list found\n"));
}

// The longest limit is taken.
TEST_F(ToolTest, AWeekIsTheLongestTimeLimit) {
  makeGitProject(dir_ / "a");
  writeList("a\n");
  options_.environment["OXBREL_TIMEOUT"] = "604800.000";
  expectResult(runTool({outStep("ran\n")}), 0, textMode("ran\n\n"));
}

} // namespace
} // namespace oxbrel::test
