// The terminal (console) on standard error, where concurrent runs show
// their progress line and the runs' failures are summed up.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace oxbrel {

// Its width in columns when standard error is a terminal or console (80 when
// the system does not say); 0 when it is not one.
std::size_t standardErrorTerminalWidth();

// Writes the text to that terminal as it is ("\r" returns to the line's
// start); false when it could not.
bool writeToTerminal(std::string_view text);

// Writes styled (text with escape sequences) when that terminal shows them
// as styles (a Windows console is asked to for the write, and put back),
// else plain; false when it could not write.
bool writeStyledToTerminal(std::string_view styled, std::string_view plain);

// Whether that terminal takes escape sequences as it is (POSIX: a terminal
// does, TERM aside; Windows: a console with virtual terminal processing on).
bool terminalTakesEscapes();

// Whether standard output is a pipe or a socket (Windows: a pipe; the
// system reports a socket as one too): whatever reads it there, a pager or
// tee, may share that terminal with the tool.
bool standardOutputToReader();

// Whether the tool is in the foreground of that terminal: a background job
// must not draw over the shell and what runs in front.
bool terminalInForeground();

// What happened to the terminal since it was last asked.
enum class TerminalChange {
  None,
  Resized,   // its width may differ now
  Continued, // the tool was stopped and goes on: the screen is not as left
};

// Notices resizes and continuations (POSIX: SIGWINCH and SIGCONT) while it
// lives; on Windows it notices nothing, the width being read at each draw.
class TerminalChanges {
public:
  TerminalChanges();
  TerminalChanges(const TerminalChanges&) = delete;
  TerminalChanges& operator=(const TerminalChanges&) = delete;
  ~TerminalChanges();

  // The weightier change since the last call (a continuation over a resize).
  TerminalChange take();

  struct State;

private:
  std::unique_ptr<State> state_;
};

} // namespace oxbrel
