// End to end on Windows: text-mode output, exception statuses, where git is
// looked for, console output; and the platform part of the shared end-to-end helpers.
#include "tool_run.h"

#include "common/error_text.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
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

// A console gets each line as characters, whatever its code page: the
// UTF-8 of the captured output and of the "Error in" line's path alike.
// Malformed UTF-8 anywhere in an entry ends the run before any git, as at a
// line's start: "b\xE4d" and "b\xE9d" would both reach the file system as
// "b\uFFFDd", a directory the list does not name; here it is there.
TEST_F(ToolTest, MalformedUtf8InAnEntryEndsTheRunBeforeAnyGit) {
  makeGitProject(dir_ / "good");
  makeGitProject(dir_ / "b\xEF\xBF\xBD" "d");
  const struct {
    std::string list, message;
  } cases[] = {
      {"good\nb\xE4" "d\n", "Invalid UTF-8 sequence (at index 1)"},
      {"good\n b\xE9" "d\n", "Invalid UTF-8 sequence (at index 2)"},
      {"good\nb\xE3\x80", "Attempted to decode past the end of a string (at index 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(visible(c.list));
    writeList(c.list);
    expectResult(runTool({"args", "status"}), 1, "", textMode("\n" + c.message + "\n"));
  }
}

TEST_F(ToolTest, ConsoleShowsUtf8AsItsCharacters) {
  makeGitProject(dir_ / "\xc3\xa9t\xc3\xa9");
  writeList("\xc3\xa9t\xc3\xa9\n");
  options_.standardOutputTerminal = true;
  const ProcessResult result = runTool({outStep("caf\xc3\xa9 \xe2\x82\xac\n"), "exit:1"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.terminal, "Error in \xc3\xa9t\xc3\xa9\ncaf\xc3\xa9 \xe2\x82\xac\n\n");
  EXPECT_EQ(result.standardError, "");
}

// Runs at once get no console: nothing they start (ssh, a credential
// manager) can prompt on the user's. One at a time git shares it.
TEST_F(ToolTest, ConcurrentRunsHaveNoConsole) {
  makeGitProject(dir_ / "a");
  makeGitProject(dir_ / "b");
  writeList("a\nb\n");
  options_.standardOutputTerminal = true;
  for (const auto& [jobs, found] : {std::pair<const char*, const char*>{"1", "console"},
                                    {"2", "no console"}}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    const ProcessResult result = runTool({"console"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.terminal, std::string(found) + "\n\n" + found + "\n\n");
  }
}

// Ctrl+C while runs go on at once: the runs, which have no console to get
// it from, are ended by the tool; the blocks of every started run are
// written; the tool ends as interrupted and leaves the console's mode as it
// found it.
TEST_F(ToolTest, ConsoleInterruptEndsTheConcurrentRunsAndRestoresTheMode) {
  for (const char* name : {"fast", "s1", "s2"})
    makeGitProject(dir_ / name);
  writeList("fast\ns1\ns2\n");
  // In fast git writes "ready"; elsewhere it sleeps.
  writeFile(dir_ / "fast/steps", "out:72656164790a\n");
  writeFile(dir_ / "s1/steps", "sleep:30000\n");
  writeFile(dir_ / "s2/steps", "sleep:30000\n");
  options_.standardOutputTerminal = true;
  options_.interruptOnScreenText = "ready";
  options_.environment["OXBREL_JOBS"] = "3";
  options_.environment["NO_COLOR"] = std::nullopt;
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = runTool({"file:steps"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(static_cast<unsigned long>(result.status), static_cast<unsigned long>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(result.terminal, "ready\n\nError in s1\n\nError in s2\n\n");
  EXPECT_EQ(result.terminalModeAfter & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
}

// A line far longer than one console write: it goes out in parts, none of
// which may split a character. Rows of the screen end with "\n".
TEST_F(ToolTest, ConsoleGetsALongLineWhole) {
  makeGitProject(dir_ / "a");
  writeList("a\n");
  options_.standardOutputTerminal = true;
  // 12000 bytes; byte 8192 is the second byte of a character.
  std::string line;
  for (int i = 0; i < 8000; ++i)
    line += i % 2 == 0 ? "a" : "\xc3\xa9";
  const ProcessResult result = runTool({outStep(line)});
  EXPECT_EQ(result.status, 0);
  std::string shown = result.terminal;
  std::erase(shown, '\n');
  const auto differ = std::mismatch(shown.begin(), shown.end(), line.begin(), line.end());
  EXPECT_TRUE(shown == line) << "first difference at byte " << differ.first - shown.begin()
                             << " of " << shown.size();
}

// A console handle that refuses every write: the first line's failure ends
// the run.
TEST_F(ToolTest, ConsoleThatRefusesWritesEndsTheRunWithStatusOne) {
  options_.standardOutputConsoleInput = true;
  const std::string text = systemErrorText(ERROR_INVALID_HANDLE);
  expectResult(runTool({}), 1, "",
               "\r\nEnforcement failed (" + text + ")\r\n");
}

} // namespace
} // namespace oxbrel::test
