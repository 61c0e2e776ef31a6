// Win32: a console shows escape sequences only with virtual terminal
// processing on; consoles that predate it refuse the mode.
#include "terminal/terminal_colour.h"

#include "common/win32.h"

#include <atomic>
#include <cstdlib>

namespace oxbrel {

// Git for Windows sets TERM itself when it is not set, and keeps colours.
const bool UNSET_TERMINAL_TYPE_IS_DUMB = false;

namespace {

// The mode to put back, also when the tool ends through exit (as
// interrupted) without unwinding to the object that changed it.
std::atomic<bool> restorePending{false};
DWORD modeToRestore = 0;

void restoreMode() {
  if (restorePending.exchange(false))
    SetConsoleMode(streamHandle(stdout), modeToRestore);
}

} // namespace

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
  modeToRestore = mode;
  static const bool registered = std::atexit(restoreMode) == 0;
  restorePending = registered;
  return true;
}

// The console outlives the tool: the shell that started it gets its mode back.
TerminalColour::EscapeSequences::~EscapeSequences() {
  if (restoreMode_) {
    restorePending = false;
    SetConsoleMode(streamHandle(stdout), previousMode_);
  }
}

} // namespace oxbrel
