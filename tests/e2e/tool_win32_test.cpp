// End to end on Windows: text-mode output, exception statuses, where git is
// looked for; and the platform part of the shared end-to-end helpers.
#include "tool_run.h"

#include "common/error_text.h"

#include <windows.h>

#include <filesystem>

namespace oxbrel::test {

std::string textMode(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\n')
      text += '\r';
    text += c;
  }
  return text;
}
const char SEARCH_PATH_SEPARATOR = ';';
const char DIRECTORY_SEPARATOR = '\\';
std::string programNotFoundText() { return systemErrorText(ERROR_FILE_NOT_FOUND); }
// An access violation's code: negative as a signed 32-bit status.
const std::vector<std::string> NEGATIVE_STATUS_STEPS{"exit:0xC0000005"};

namespace {

class WindowsFanout : public ToolTest {
protected:
  WindowsFanout() {
    makeGitProject(dir_ / "a");
    writeList("a\n");
  }
};

// Standard output is a text-mode stream: every LF of the captured output
// leaves as CR LF, also one that a CR already precedes.
TEST_F(WindowsFanout, CapturedLineFeedsLeaveAsCarriageReturnLineFeed) {
  expectResult(runTool({outStep("a\r\nb\n")}), 0, "a\r\r\nb\r\n\r\n");
}

TEST_F(WindowsFanout, ExceptionStatusGivesErrorLine) {
  expectResult(runTool({"exit:0xC0000005"}), 0, "Error in a\r\n\r\n");
  expectResult(runTool({"exit:0xFFFFFFFF"}), 0, "Error in a\r\n\r\n");
}

// The current directory (the tool's and the project's) is no place to look
// for git: a git.exe planted there must not run.
TEST_F(WindowsFanout, GitInCurrentOrProjectDirectoryIsNotRun) {
  const std::filesystem::path standIn = toPath(hostPath(STAND_IN_DIR)) / "git.exe";
  std::filesystem::copy_file(standIn, toPath(dir_ / "git.exe"));
  std::filesystem::copy_file(standIn, toPath(dir_ / "a/git.exe"));
  makeDirectory(dir_ / "empty");
  options_.environment["PATH"] = hostPath(dir_ / "empty");
  expectResult(runTool({outStep("planted\n")}), 1, "",
               "\r\nFailed to spawn new process (" + programNotFoundText() + ")\r\n");
}

// A relative PATH entry would count from the current directory again.
TEST_F(WindowsFanout, RelativeSearchPathEntryIsSkipped) {
  const std::filesystem::path standIn = toPath(hostPath(STAND_IN_DIR)) / "git.exe";
  makeDirectory(dir_ / "bin");
  std::filesystem::copy_file(standIn, toPath(dir_ / "bin/git.exe"));
  options_.environment["PATH"] = "bin";
  expectResult(runTool({outStep("planted\n")}), 1, "",
               "\r\nFailed to spawn new process (" + programNotFoundText() + ")\r\n");
}

} // namespace
} // namespace oxbrel::test
