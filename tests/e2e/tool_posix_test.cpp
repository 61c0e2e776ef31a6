// End to end on POSIX: output that cannot be written, lists that cannot be
// read; and the platform part of the shared end-to-end helpers.
#include "tool_run.h"

#include <unistd.h>

namespace oxbrel::test {

std::string textMode(std::string_view bytes) { return std::string(bytes); }
const char SEARCH_PATH_SEPARATOR = ':';
const char DIRECTORY_SEPARATOR = '/';
std::string programNotFoundText() { return "No such file or directory"; }
const std::vector<std::string> NEGATIVE_STATUS_STEPS{"kill:15"};

namespace {

constexpr std::string_view FLUSH_FAILURE = "Failed to flush stdout: No space left on device\n";

class FullOutput : public ToolTest {
protected:
  FullOutput() { options_.standardOutputPath = "/dev/full"; }
};

// Output that fits the buffer fails only at the final flush.
TEST_F(FullOutput, SmallReportFailsAtTheFinalFlush) {
  expectResult(runTool({}), 1, "", FLUSH_FAILURE);
}

TEST_F(FullOutput, SuccessfulRunTurnsIntoFailureAtTheFinalFlush) {
  makeGitProject(dir_ / "a");
  writeList("a\n");
  expectResult(runTool({outStep("fine\n")}), 1, "", FLUSH_FAILURE);
}

// More than the 16384-byte buffer: a write inside the report comes up short
// and ends the run with the failure report. The failed write has emptied the
// buffer, so the final flush finds nothing left to fail on.
TEST_F(FullOutput, LargeReportFailsWhileWriting) {
  std::string list;
  for (int i = 0; i < 1000; ++i)
    list += "no-such-project-directory-" + std::to_string(i) + "\n";
  writeList(list);
  expectResult(runTool({}), 1, "", "\nEnforcement failed (No space left on device)\n");
}

class TerminalOutput : public ToolTest {
protected:
  TerminalOutput() { options_.standardOutputTerminal = true; }
};

TEST_F(TerminalOutput, RefusedRunReachesTheTerminal) {
  const ProcessResult result = runTool({});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.terminal.find("\nNo project list found\n"), std::string::npos) << result.terminal;
  EXPECT_EQ(result.standardOutput, "");
}

// A terminal sees each project's block when its git ends, not at the end.
TEST_F(TerminalOutput, EachBlockArrivesWhenItsProjectEnds) {
  makeGitProject(dir_ / "a");
  writeList("a\na\n");
  const ProcessResult result = runTool({outStep("block\n"), "sleep:600"});
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(result.terminal, "block\n\nblock\n\n");
  // The first block is on the terminal before the second run is over.
  EXPECT_LT(result.terminalChunks.front().seconds + 0.3, result.terminalChunks.back().seconds);
  EXPECT_EQ(result.terminalChunks.front().bytes.substr(0, 7), "block\n\n");
}

// Reading /proc/self/mem from its start fails even for root.
TEST_F(ToolTest, ListThatCannotBeReadEndsTheRunWithNothingOnStdout) {
  ASSERT_EQ(::symlink("/proc/self/mem", (dir_ / "project.list").c_str()), 0);
  expectResult(runTool({"args"}), 1, "", "\nInput/output error\n");
}

TEST_F(ToolTest, ListThatCannotBeOpenedEndsTheRunWithNothingOnStdout) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads the file whatever its mode";
  writeList("a\n");
  ASSERT_EQ(::chmod((dir_ / "project.list").c_str(), 0), 0);
  expectResult(runTool({"args"}), 1, "",
               "\nCannot open file `project.list' in mode `rb' (Permission denied)\n");
}

} // namespace
} // namespace oxbrel::test
