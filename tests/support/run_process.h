// Running a program as a child process with its output captured, for the
// end-to-end tests of the built tool.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oxbrel::test {

struct ProcessOptions {
  // Empty: the test's own current directory.
  std::string workingDirectory;
  // Changes to the inherited environment: a value sets the variable, nothing
  // removes it. On Windows names match without regard to case.
  std::map<std::string, std::optional<std::string>> environment;
  // Standard input read from this file; empty: the null device.
  std::string standardInput;
  // No standard input at all (closed on POSIX, no handle on Windows), as a
  // program started by a service or a scheduler may find itself.
  bool withoutStandardInput = false;
  // Standard output written to this file (such as /dev/full) instead of
  // being captured; the result's standardOutput then stays empty.
  std::string standardOutputPath;
  // The child's standard output, standard error or both on a terminal,
  // whose text the result's terminal and terminalChunks hold. POSIX: a
  // pseudo-terminal in raw mode (no newline translation). Windows: a
  // fresh screen buffer of a console without a window (so it works where no
  // display is, as under Wine), its text read from the screen: each row
  // without its trailing blanks, rows ended by "\n" up to the cursor's row;
  // a line wider than the screen spans several rows.
  bool standardOutputTerminal = false;
  bool standardErrorTerminal = false;
  // POSIX only: closes the terminal's master side once this many bytes were
  // read, so the child's later writes to it fail (EIO), as when a terminal
  // goes away.
  std::optional<std::size_t> terminalHangUpAfter;
  // POSIX only: the terminal's width in columns (0: the system's default,
  // which the tool takes as 80).
  std::size_t terminalColumns = 0;
  // POSIX only: what happens to the terminal once so many bytes were read
  // from it, each after its delay, in order: a new width, then a signal to
  // the child (SIGWINCH after a resize, as the kernel sends it to the
  // foreground of a controlling terminal).
  struct TerminalEvent {
    std::size_t afterBytes = 0;
    int delayMilliseconds = 0;
    std::size_t columns = 0; // 0: unchanged
    int signal = 0;          // 0: none
  };
  std::vector<TerminalEvent> terminalEvents;
  // POSIX only: the child leads a session of its own whose controlling
  // terminal is a pseudo-terminal in its default (cooked) mode, as a user's
  // would be, with the child's process group as its foreground; it is the
  // child's standard input, its text is the result's terminal. Standard
  // output and error are captured as ever.
  bool controllingTerminal = false;
  // With controllingTerminal: in turn, once the terminal's text shows the
  // first of a pair (after what the previous pair awaited), the second is
  // typed at it, as a user answering a prompt or pressing Ctrl+C ("\x03").
  std::vector<std::pair<std::string, std::string>> terminalReplies;
  // Windows only: the console's input handle as standard output, a console
  // handle on which every write fails.
  bool standardOutputConsoleInput = false;
  // Windows only, with standardOutputTerminal: the console's Ctrl+C, sent
  // once its screen shows this text, as a user would press it.
  std::string interruptOnScreenText;
};

// One read from the terminal: when it arrived, in seconds after the start,
// and its bytes (Windows: what the screen's text gained since the last look,
// or all of it when it changed otherwise).
struct TerminalChunk {
  double seconds = 0;
  std::string bytes;
};

struct ProcessResult {
  // The exit code; on POSIX minus the signal number when a signal ended it.
  long long status = 0;
  std::string standardOutput;
  std::string standardError;
  std::string terminal;
  std::vector<TerminalChunk> terminalChunks;
  // Windows, standardOutputTerminal: the screen buffer's console mode once
  // the child has ended.
  unsigned long terminalModeAfter = 0;
};

// Starts argv (argv[0] is the program's path, no search is made), waits for
// it and returns what it wrote. The two streams are captured apart, through
// files, so a chatty child never blocks on a full pipe. Throws
// std::runtime_error when the child cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

} // namespace oxbrel::test
