// End to end on POSIX: a terminal that goes away, lists that cannot be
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

// A terminal that goes away after the first block: every later write to
// it fails, the newline's and the flush's included, and the run ends with
// the failure report and status 1.
TEST_F(ToolTest, TerminalThatGoesAwayEndsTheRunWithStatusOne) {
  makeGitProject(dir_ / "a");
  writeList("a\na\n");
  options_.standardOutputTerminal = true;
  options_.terminalHangUpAfter = 7;
  const ProcessResult result = runTool({outStep("block\n"), "sleep:300"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.terminal, "block\n\n");
  EXPECT_EQ(result.standardError, "\nEnforcement failed (Input/output error)\n");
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
