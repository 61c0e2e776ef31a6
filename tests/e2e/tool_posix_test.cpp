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

// Root reads the file whatever its mode, so as root (CI) the tool runs as
// an unprivileged user, its scratch directories opened to it.
TEST_F(ToolTest, ListThatCannotBeOpenedEndsTheRunWithNothingOnStdout) {
  writeList("a\n");
  ASSERT_EQ(::chmod((dir_ / "project.list").c_str(), 0), 0);
  const std::string message =
      "\nCannot open file `project.list' in mode `rb' (Permission denied)\n";
  if (::geteuid() != 0) {
    expectResult(runTool({"args"}), 1, "", message);
    return;
  }
  const std::string setpriv = "/usr/bin/setpriv";
  if (::access(setpriv.c_str(), X_OK) != 0)
    GTEST_SKIP() << "root reads the file whatever its mode, and there is no " << setpriv;
  for (const std::string& directory : {dir_.path(), home_})
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0) << directory;
  options_.workingDirectory = dir_.path();
  expectResult(runProcess({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                           OXBREL_EXE, "args"},
                          options_),
               1, "", message);
}

} // namespace
} // namespace oxbrel::test
