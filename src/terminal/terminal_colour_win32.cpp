// Win32: a console shows escape sequences only with virtual terminal
// processing on; consoles that predate it refuse the mode.
#include "terminal/terminal_colour.h"

#include "common/win32.h"

namespace oxbrel {

bool TerminalColour::EscapeSequences::enable() {
  const HANDLE console = streamHandle(stdout);
  DWORD mode;
  if (!GetConsoleMode(console, &mode))
    return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
    return true;
  if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return false;
  restoreMode_ = true;
  previousMode_ = mode;
  return true;
}

// The console outlives the tool: the shell that started it gets its mode back.
TerminalColour::EscapeSequences::~EscapeSequences() {
  if (restoreMode_)
    SetConsoleMode(streamHandle(stdout), previousMode_);
}

} // namespace oxbrel
