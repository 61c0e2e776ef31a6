// Win32: a console is a handle that has a console mode; it takes wide text,
// so project names read right whatever its code page.
#include "terminal/progress_terminal.h"

#include "common/win32.h"

namespace oxbrel {
namespace {

HANDLE consoleHandle() {
  const HANDLE handle = streamHandle(stderr);
  return isConsole(handle) ? handle : nullptr;
}

} // namespace

std::size_t standardErrorTerminalWidth() {
  const HANDLE console = consoleHandle();
  if (console == nullptr)
    return 0;
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!GetConsoleScreenBufferInfo(console, &information) || information.dwSize.X <= 0)
    return 80;
  return static_cast<std::size_t>(information.dwSize.X);
}

bool writeToTerminal(std::string_view text) {
  const HANDLE console = consoleHandle();
  return console != nullptr && writeConsole(console, widen(text));
}

bool writeStyledToTerminal(std::string_view styled, std::string_view plain) {
  const HANDLE console = consoleHandle();
  DWORD mode;
  if (console == nullptr || !GetConsoleMode(console, &mode))
    return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
    return writeConsole(console, widen(styled));
  // Consoles that predate escape sequences refuse the mode.
  if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return writeConsole(console, widen(plain));
  const bool written = writeConsole(console, widen(styled));
  SetConsoleMode(console, mode);
  return written;
}

// On only when the run's colours turned it on (or the console has it on
// already): the tool does not change the mode for its own erasing.
bool terminalTakesEscapes() {
  const HANDLE console = consoleHandle();
  DWORD mode;
  return console != nullptr && GetConsoleMode(console, &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool standardOutputToReader() {
  const HANDLE output = streamHandle(stdout);
  return output != nullptr && output != INVALID_HANDLE_VALUE &&
         GetFileType(output) == FILE_TYPE_PIPE;
}

bool terminalInForeground() { return true; }

struct TerminalChanges::State {};

TerminalChanges::TerminalChanges() = default;
TerminalChanges::~TerminalChanges() = default;

TerminalChange TerminalChanges::take() { return TerminalChange::None; }

} // namespace oxbrel
