// Win32: a console control handler that notes Ctrl+C and Ctrl+Break; a
// second one goes on to the default handler, which ends the tool, as does
// the console's closing, the failed list's temporary file removed first.
#include "process/interrupt_catch.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/signal_leftover.h"
#include "common/win32.h"
#include "process/run_watcher.h"

#include <atomic>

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
    throw Error("Failed to catch the interrupt (" + systemErrorText(GetLastError()) + ")");
  handling_ = true;
}

InterruptCatch::~InterruptCatch() {
  if (handling_)
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

bool InterruptCatch::caught() const { return interruptCaught; }

void InterruptCatch::endAsCaught() const { endAsInterrupted(); }

} // namespace oxbrel
