// POSIX: SIGINT, SIGTERM and SIGHUP handled alike, as the concurrent runs'
// watcher does: the first only noted (system calls under way go on,
// SA_RESTART), a second of any of them ends the tool at once.
#include "process/interrupt_catch.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/signal_leftover.h"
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
std::array<struct sigaction, CAUGHT_SIGNALS.size()> previousActions;
std::array<bool, CAUGHT_SIGNALS.size()> installed{};

// The signal's default action, at once: blocked in the handler, it comes
// as soon as the handler returns.
void endBy(int signal) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  ::sigaction(signal, &defaults, nullptr);
  ::raise(signal);
}

extern "C" void onSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  // git runs in the tool's process group: what the terminal sends reaches
  // it too, what kill or a service manager sends to the tool alone does not.
  if (info->si_code == SI_USER || info->si_code == SI_QUEUE)
    relayToAttachedChild(signal);
  if (caughtSignal != 0) {
    removeSignalLeftover();
    endBy(signal);
  } else {
    caughtSignal = signal;
  }
  errno = saved;
}

} // namespace

InterruptCatch::InterruptCatch() {
  caughtSignal = 0;
  for (std::size_t i = 0; i < CAUGHT_SIGNALS.size(); ++i) {
    installed[i] = false;
    const int signal = CAUGHT_SIGNALS[i];
    struct sigaction current {};
    // A tool started with a signal ignored (the interrupt for a background
    // job of a shell without job control, the hang-up under nohup) keeps
    // ignoring it.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : CAUGHT_SIGNALS)
      sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    if (::sigaction(signal, &action, &previousActions[i]) != 0)
      throw Error("Failed to catch the interrupt (" + systemErrorText(errno) + ")");
    installed[i] = true;
    handling_ = true;
  }
}

InterruptCatch::~InterruptCatch() {
  // After a signal the handlers stay: a second one while the file is
  // written still ends the tool at once, without a temporary file left.
  if (!handling_ || caughtSignal != 0)
    return;
  for (std::size_t i = 0; i < CAUGHT_SIGNALS.size(); ++i)
    if (installed[i])
      ::sigaction(CAUGHT_SIGNALS[i], &previousActions[i], nullptr);
}

bool InterruptCatch::caught() const { return caughtSignal != 0; }

void InterruptCatch::endAsCaught() const {
  const int signal = caughtSignal != 0 ? static_cast<int>(caughtSignal) : SIGINT;
  ::signal(signal, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal);
  // Only reached if the signal could not end the tool.
  ::_exit(128 + signal);
}

} // namespace oxbrel
