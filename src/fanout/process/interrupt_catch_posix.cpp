// POSIX: a SIGINT handler that only notes the signal; system calls under way
// go on (SA_RESTART), and the handler goes with the first signal.
#include "fanout/process/interrupt_catch.h"

#include "common/error.h"
#include "common/error_text.h"

#include <cerrno>
#include <csignal>

namespace oxbrel {
namespace {

volatile std::sig_atomic_t interruptCaught = 0;
struct sigaction previousAction;

extern "C" void onInterrupt(int) { interruptCaught = 1; }

} // namespace

InterruptCatch::InterruptCatch() {
  interruptCaught = 0;
  struct sigaction current;
  // A tool started with the interrupt ignored (a background job of a shell
  // without job control) keeps it ignored.
  if (::sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
    return;
  struct sigaction action{};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  if (::sigaction(SIGINT, &action, &previousAction) != 0)
    throw Error("Failed to catch the interrupt (" + systemErrorText(errno) + ")");
  handling_ = true;
}

InterruptCatch::~InterruptCatch() {
  // After an interrupt the default action is back already.
  if (handling_ && !interruptCaught)
    ::sigaction(SIGINT, &previousAction, nullptr);
}

bool InterruptCatch::caught() const { return interruptCaught != 0; }

} // namespace oxbrel
