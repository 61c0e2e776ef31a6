// Win32: a console control handler that notes Ctrl+C and Ctrl+Break; a
// second one goes on to the default handler, which ends the tool, as does
// the console's closing, the failed list's temporary file removed first.
#include "process/interrupt_catch.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/signal_leftover.h"
#include "common/win32.h"

#include <atomic>
#include <cstdlib>

namespace oxbrel {
namespace {

std::atomic<bool> interruptCaught{false};

BOOL WINAPI onConsoleControl(DWORD event) {
  if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) || interruptCaught.exchange(true)) {
    removeSignalLeftover();
    return FALSE;
  }
  return TRUE;
}

} // namespace

InterruptCatch::InterruptCatch() {
  interruptCaught = false;
  if (!SetConsoleCtrlHandler(onConsoleControl, TRUE))
    throw interruptCatchFailure(GetLastError());
  handling_ = true;
}

InterruptCatch::~InterruptCatch() {
  if (handling_)
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

bool InterruptCatch::caught() const { return interruptCaught; }

void InterruptCatch::endAsCaught() const { endAsInterrupted(); }

// Through exit, not ExitProcess: the handlers registered with atexit (the
// console's mode put back) run first.
void endAsInterrupted() { std::exit(static_cast<int>(STATUS_CONTROL_C_EXIT)); }

} // namespace oxbrel
