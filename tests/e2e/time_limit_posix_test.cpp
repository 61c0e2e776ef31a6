// End to end on POSIX: a time limit one at a time on the tool's controlling
// terminal. git keeps the terminal as without a limit (a prompt reaches the
// user, Ctrl+C ends git and the tool), and after a run ended at the limit
// the next one has the terminal again.
#include "tool_run.h"

#include <csignal>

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

} // namespace
} // namespace oxbrel::test
