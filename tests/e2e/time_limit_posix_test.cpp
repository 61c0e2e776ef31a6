// End to end on POSIX: a time limit one at a time on the tool's controlling
// terminal. git keeps the terminal as without a limit (a prompt reaches the
// user, Ctrl+C ends git and the tool), and after a run ended at the limit
// the next one has the terminal again. Then what a limit ends and keeps in
// both modes, and a signal that comes while a limited run starts.
#include "tool_run.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace oxbrel::test {
namespace {

class TimeLimitOnTerminal : public ToolTest {
protected:
  TimeLimitOnTerminal() {
    options_.controllingTerminal = true;
    options_.environment["OXBREL_TIMEOUT"] = "30";
  }
};

std::string ttyStep(std::string_view bytes) {
  // outStep's hex, under the terminal's step.
  return "tty:" + outStep(bytes).substr(4);
}

// A prompt of git's on /dev/tty is read from the terminal: git's process
// group is the terminal's foreground while it runs.
TEST_F(TimeLimitOnTerminal, PromptOnTheTerminalReachesTheUser) {
  writeStepsProject("a", {ttyStep("Password: "), "ttyline"});
  writeList("a\na\n");
  options_.terminalReplies = {{"Password: ", "secret\n"}, {"Password: ", "again\n"}};
  const ProcessResult result = runTool({"file:steps"});
  expectResult(result, 0, "secret\n\nagain\n\n");
}

// Ctrl+C reaches git, which it ends, and the tool ends the same way: the
// next project never runs.
TEST_F(TimeLimitOnTerminal, CtrlCEndsGitAndTheTool) {
  writeStepsProject("a", {outStep("started\n"), ttyStep("waiting\n"), "sleep:60000"});
  writeStepsProject("b", {outStep("ran\n")});
  writeList("a\nb\n");
  options_.terminalReplies = {{"waiting", "\x03"}};
  expectResult(runTool({"file:steps"}), -SIGINT, "");
}

// Where the tool catches the interrupt to write its failed list, Ctrl+C at
// git's terminal still reaches it: the list is written, then the tool ends
// as interrupted.
TEST_F(TimeLimitOnTerminal, CtrlCWithAFailedListWritesItFirst) {
  writeStepsProject("a", {outStep("started\n"), ttyStep("waiting\n"), "sleep:60000"});
  writeStepsProject("b", {outStep("ran\n")});
  writeList("a\nb\n");
  options_.environment["OXBREL_FAILED"] = dir_ / "failed.list";
  options_.terminalReplies = {{"waiting", "\x03"}};
  expectResult(runTool({"file:steps"}), -SIGINT, "Error in a\nstarted\n\n");
  EXPECT_EQ(readFile(dir_ / "failed.list"), "a\nb\n");
}

// A run ended at its limit leaves the terminal to the next run, which can
// prompt on it.
TEST_F(TimeLimitOnTerminal, NextRunHasTheTerminalAfterATimeout) {
  writeStepsProject("a", {ttyStep("hanging\n"), "sleep:60000"});
  writeStepsProject("b", {ttyStep("Password: "), "ttyline"});
  writeList("a\nb\n");
  options_.environment["OXBREL_TIMEOUT"] = "0.5";
  options_.terminalReplies = {{"Password: ", "secret\n"}};
  expectResult(runTool({"file:steps"}), 0, "Error in a\nTimed out after 0.5 s\n\nsecret\n\n");
}

using namespace std::chrono_literals;
using JobsSetting = std::optional<std::string>;

class LimitInBothModes : public ToolTest, public ::testing::WithParamInterface<JobsSetting> {
protected:
  LimitInBothModes() { options_.environment["OXBREL_JOBS"] = GetParam(); }
};

// 200,000 bytes of the stand-in's pattern (64-byte lines), more than one
// read takes.
std::string burst() {
  std::string bytes;
  for (int line = 0; line < 3125; ++line)
    bytes += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-\n";
  return bytes;
}

// What the pipe holds at the deadline is the block's, before its "Timed out"
// line, however much it is: here the tool is stopped across its deadline
// while git fills a pipe made large enough to hold it all. A git that ends
// cleanly on SIGTERM at the limit was still cut short. Both modes give the
// same bytes and list the run as failed.
TEST_P(LimitInBothModes, KeepsWhatThePipeHeldAndCountsTheRunAsFailed) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string output;
  };
  const std::vector<Case> cases{
      {"stalled across the deadline", {"pipe:1048576", "stall:1500", "bytes:200000", "sleep:60000"},
       burst()},
      {"exits 0 on SIGTERM", {outStep("started\n"), "onterm:0", "sleep:60000"}, "started\n"},
  };
  options_.environment["OXBREL_TIMEOUT"] = "1";
  options_.environment["OXBREL_FAILED"] = dir_ / "failed.list";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeStepsProject("p", c.steps);
    writeList("p\n");
    const ProcessResult result = runTool({"file:steps"});
    const std::string expected = "Error in p\n" + c.output + "Timed out after 1 s\n\n";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardError, "");
    // Told in short: the output may be large.
    EXPECT_TRUE(result.standardOutput == expected)
        << result.standardOutput.size() << " bytes instead of " << expected.size() << ", ending "
        << result.standardOutput.substr(result.standardOutput.size() - std::min<std::size_t>(
                                            result.standardOutput.size(), 120));
    EXPECT_EQ(readFile(dir_ / "failed.list"), "p\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LimitInBothModes, ::testing::Values(JobsSetting{}, JobsSetting{"4"}),
                         [](const auto& info) {
                           return info.param ? "Jobs" + *info.param : std::string("JobsUnset");
                         });

// Waits up to the delay for the file: true when it came.
bool appears(const std::filesystem::path& file, std::chrono::milliseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
    if (std::filesystem::exists(file))
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return std::filesystem::exists(file);
}

// At the limit, what git left behind ends too, in both modes: here a
// process in a session of its own whose parent has ended, holding the
// output. It has SIGTERM with the rest, so the run ends at the limit, not
// at the end of the grace.
TEST_P(LimitInBothModes, LimitEndsWhatLeftGitsSessionAndLostItsParent) {
  writeStepsProject("a", {outStep("started\n"), "escape:4000:marker", "sleep:60000"});
  writeList("a\n");
  options_.environment["OXBREL_TIMEOUT"] = "1";
  const auto start = std::chrono::steady_clock::now();
  expectResult(runTool({"file:steps"}), 0, "Error in a\nstarted\nTimed out after 1 s\n\n");
  // Half-way through the two seconds of grace.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(appears(toPath(dir_ / "a/marker"), 5000ms));
}

// A signal that would end the tool, sent to it alone while a limited run is
// being started, reaches that git too before it ends the tool: the git that
// would have left a file after a second leaves none.
TEST_F(ToolTest, SignalWhileALimitedRunStartsReachesGit) {
  writeStepsProject("a", {"sleep:1000", "touch:ran"});
  writeList("a\n");
  options_.environment["OXBREL_TIMEOUT"] = "30";
  options_.environment["LD_PRELOAD"] = SPAWN_FAULT_PRELOAD;
  // The sanitizer's runtime would refuse to come after the preloaded library.
  options_.environment["ASAN_OPTIONS"] =
      getEnvironment("ASAN_OPTIONS").value_or("") + ":verify_asan_link_order=0";
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(toPath(dir_ / "a/ran"));
    // Sent by kill, as another process sends it to the tool alone.
    options_.environment["OXBREL_SPAWN_SIGNAL"] =
        "posix_spawnattr_setflags:" + std::to_string(signal) + ":kill";
    expectResult(runTool({"file:steps"}), -signal, "");
    EXPECT_FALSE(appears(toPath(dir_ / "a/ran"), 2500ms));
  }
}

} // namespace
} // namespace oxbrel::test
