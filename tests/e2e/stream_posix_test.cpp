// End to end on POSIX: a streamed run whose output cannot be written, and
// the summary after a failed write, an interrupt and in colour.
#include "tool_run.h"

#include <chrono>
#include <csignal>

namespace oxbrel::test {
namespace {

// The write fails while git goes on: that git is ended (it would sleep a
// minute), nothing more starts, and the failure is reported as any failed
// write, the lost blocks named with runs at once; the summary follows it.
TEST_F(ToolTest, StreamedRunEndsAtAFailedWrite) {
  writeStepsProject("a", {outStep("first\n"), "sleep:60000", outStep("late\n")});
  writeStepsProject("b", {outStep("b\n")});
  writeList("a\nb\n");
  options_.standardOutputPath = hostPath("/dev/full");
  options_.environment["OXBREL_STREAM"] = "1";
  options_.environment["OXBREL_SUMMARY"] = "1";
  const std::string summary = "2 entries: 2 not run\nnot run: a\nnot run: b\n";
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = runTool({"file:steps"});
    // Far below the minute git would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(result.status, 1);
    if (std::string(jobs) == "3")
      EXPECT_TRUE(result.standardError ==
                      "\nEnforcement failed (No space left on device)\na\nb\n" + summary ||
                  result.standardError ==
                      "\nEnforcement failed (No space left on device)\na\n" + summary)
          << result.standardError;
    else
      EXPECT_EQ(result.standardError,
                "\nEnforcement failed (No space left on device)\n" + summary);
  }
}

// Ctrl+C one at a time: the running git ends, the summary is written, then
// the tool ends by the signal.
TEST_F(ToolTest, SummaryBeforeTheEndByCtrlC) {
  writeStepsProject("a", {outStep("started\n"), "tty:" + outStep("waiting\n").substr(4),
                          "sleep:60000"});
  writeStepsProject("b", {outStep("ran\n")});
  writeList("a\nb\n");
  options_.controllingTerminal = true;
  options_.environment["OXBREL_SUMMARY"] = "1";
  options_.environment["OXBREL_STREAM"] = "1";
  options_.terminalReplies = {{"waiting", "\x03"}};
  expectResult(runTool({"file:steps"}), -SIGINT, "started\nError in a\n\n",
               "2 entries: 1 interrupted, 1 not run\ninterrupted: a\nnot run: b\n");
}

// A termination with runs at once: the same, after the progress line.
TEST_F(ToolTest, SummaryBeforeTheEndByATermination) {
  for (const char* name : {"p0", "p1", "p2"})
    writeStepsProject(name, {"sleep:30000"});
  writeList("p0\np1\np2\n");
  options_.environment["OXBREL_JOBS"] = "2";
  options_.environment["OXBREL_SUMMARY"] = "1";
  options_.environment["NO_COLOR"] = "1";
  options_.standardErrorTerminal = true;
  options_.terminalEvents = {{1, 100, 0, SIGTERM}};
  const ProcessResult result = runTool({"file:steps"});
  EXPECT_EQ(result.status, -SIGTERM);
  EXPECT_TRUE(result.terminal.ends_with("3 entries: 2 interrupted, 1 not run\n"
                                        "interrupted: p0\ninterrupted: p1\nnot run: p2\n"))
      << result.terminal;
}

// In bold red line by line, as the failure summary; plain when all is ok.
TEST_F(ToolTest, SummaryInColourOnATerminal) {
  writeStepsProject("bad", {"exit:1"});
  writeStepsProject("a", {outStep("one\n")});
  options_.environment["OXBREL_SUMMARY"] = "1";
  options_.environment["NO_COLOR"] = std::nullopt;
  options_.standardErrorTerminal = true;
  writeList("a\nbad\n");
  EXPECT_EQ(runTool({"file:steps"}).terminal,
            "\x1b[1;31m2 entries: 1 ok, 1 failed\x1b[m\n\x1b[1;31mfailed: bad\x1b[m\n");
  writeList("a\n");
  EXPECT_EQ(runTool({"file:steps"}).terminal, "1 entry: 1 ok\n");
}

} // namespace
} // namespace oxbrel::test
