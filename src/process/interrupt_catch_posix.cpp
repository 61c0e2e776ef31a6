// POSIX: SIGINT, SIGTERM and SIGHUP handled alike, as the concurrent runs'
// watcher does: the first only noted (system calls under way go on,
// SA_RESTART), a second of any of them ends the tool at once.
#include "process/interrupt_catch.h"

#include "common/posix.h"
#include "process/run_watcher.h"
#include "process/signal_relay.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace oxbrel {
namespace {

// A terminal's interrupt, a service manager's or timeout's termination, a
// closed terminal's hang-up.
constexpr std::array<int, 3> CAUGHT_SIGNALS{SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t caughtSignal = 0;
std::array<SignalHandlerScope, CAUGHT_SIGNALS.size()> handlers;

extern "C" void onSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  // git runs in the tool's process group: what the terminal sends reaches
  // it too, what kill or a service manager sends to the tool alone does not.
  if (info->si_code == SI_USER || info->si_code == SI_QUEUE)
    relayToAttachedChild(signal);
  if (caughtSignal != 0) {
    endBySignal(signal);
  } else {
    caughtSignal = signal;
  }
  errno = saved;
}

} // namespace

InterruptCatch::InterruptCatch() {
  caughtSignal = 0;
  for (std::size_t i = 0; i < CAUGHT_SIGNALS.size(); ++i) {
    const int signal = CAUGHT_SIGNALS[i];
    // A tool started with a signal ignored (the interrupt for a background
    // job of a shell without job control, the hang-up under nohup) keeps
    // ignoring it.
    const std::optional<void (*)(int)> current = currentSignalHandler(signal);
    if (!current || *current == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : CAUGHT_SIGNALS)
      sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    handlers[i] = SignalHandlerScope(signal, action);
    handling_ = true;
  }
}

InterruptCatch::~InterruptCatch() {
  // After a signal the handlers stay: a second one while the file is
  // written still ends the tool at once, without a temporary file left.
  for (SignalHandlerScope& handler : handlers) {
    if (caughtSignal != 0)
      handler.keep();
    handler = SignalHandlerScope();
  }
}

bool InterruptCatch::caught() const { return caughtSignal != 0; }

void InterruptCatch::endAsCaught() const {
  endBySignal(caughtSignal != 0 ? static_cast<int>(caughtSignal) : SIGINT);
}

void endAsInterrupted() {
  const int signal = signalCaughtByWatcher();
  endBySignal(signal != 0 ? signal : SIGINT);
}

} // namespace oxbrel
