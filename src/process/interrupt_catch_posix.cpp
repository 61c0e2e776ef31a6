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
#include <sys/time.h>
#include <unistd.h>

namespace oxbrel {
namespace {

// A terminal's interrupt, a service manager's or timeout's termination, a
// closed terminal's hang-up.
constexpr std::array<int, 3> CAUGHT_SIGNALS{SIGINT, SIGTERM, SIGHUP};

// How long a signal sent by kill waits before it is passed on to git.
constexpr suseconds_t RELAY_DELAY_MICROSECONDS = 250000;

volatile std::sig_atomic_t caughtSignal = 0;
// A signal sent by kill, to be passed on to git when the relay's alarm
// comes; 0: none.
volatile std::sig_atomic_t relayDue = 0;
std::array<SignalHandlerScope, CAUGHT_SIGNALS.size()> handlers;
SignalHandlerScope alarmHandler;

extern "C" void onSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  // git runs in the tool's process group: what the terminal sends reaches
  // it too. What kill sends may be meant for the tool alone (kill, timeout)
  // or for the whole group (a shell's kill -- -pgid, a service manager),
  // and nothing tells which; passed on a moment later, and only to a git
  // still running then, it reaches a git that did not get it without
  // interrupting the handling of one that did.
  if ((info->si_code == SI_USER || info->si_code == SI_QUEUE) && relayDue == 0) {
    relayDue = signal;
    itimerval delay{};
    delay.it_value.tv_usec = RELAY_DELAY_MICROSECONDS;
    ::setitimer(ITIMER_REAL, &delay, nullptr);
  }
  if (caughtSignal != 0) {
    endBySignal(signal);
  } else {
    caughtSignal = signal;
  }
  errno = saved;
}

extern "C" void onRelayAlarm(int) {
  const int saved = errno;
  if (const int signal = relayDue; signal != 0)
    relayToAttachedChild(signal);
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
  relayDue = 0;
  if (handling_) {
    struct sigaction alarm {};
    alarm.sa_handler = onRelayAlarm;
    sigemptyset(&alarm.sa_mask);
    alarm.sa_flags = SA_RESTART;
    alarmHandler = SignalHandlerScope(SIGALRM, alarm);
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
  // A relay still due keeps its handler: the alarm's default action would
  // end the tool.
  if (relayDue != 0)
    alarmHandler.keep();
  alarmHandler = SignalHandlerScope();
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
