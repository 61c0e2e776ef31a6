// End to end on POSIX: modes together on the tool's controlling terminal,
// with an interrupt.
#include "tool_run.h"

#include <csignal>

namespace oxbrel::test {
namespace {

class CombinedModesOnTerminal : public ToolTest {
protected:
  CombinedModesOnTerminal() { options_.controllingTerminal = true; }
};

// One at a time with labels, a time limit and a failed list from a list of
// the user's: a git that outlives its limit (it ignores the request to end)
// still holds the terminal, and Ctrl+C there ends it and the tool, which
// writes its block and the list first, as before the limit.
TEST_F(CombinedModesOnTerminal, CtrlCAfterTheLimitEndsGitAndTheTool) {
  writeStepsProject("a", {outStep("one\n")});
  writeStepsProject("hang", {"ignore:" + std::to_string(SIGTERM), outStep("started\n"),
                             "sleep:1000", "tty:" + outStep("past the limit\n").substr(4),
                             "sleep:60000"});
  writeStepsProject("c", {outStep("three\n")});
  writeFile(dir_ / "chosen", "a\nhang\nc\n");
  options_.environment["OXBREL_LIST"] = "chosen";
  options_.environment["OXBREL_LABEL"] = "prefix";
  options_.environment["OXBREL_TIMEOUT"] = "0.5";
  options_.environment["OXBREL_FAILED"] = "failed";
  options_.terminalReplies = {{"past the limit", "\x03"}};
  expectResult(runTool({"file:steps"}), -SIGINT,
               "a: one\nError in hang\nhang: started\nhang: Timed out after 0.5 s\n");
  EXPECT_EQ(readFile(dir_ / "failed"), "hang\nc\n");
}

} // namespace
} // namespace oxbrel::test
