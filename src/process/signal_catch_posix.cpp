// POSIX: one handler for every mode. It only does what is async-signal-
// safe: passing the signal on to the detached children's groups, noting
// it, waking a poll, and ending the tool on a second request.
#include "process/signal_catch.h"

#include "common/error_text.h"
#include "common/posix.h"
#include "process/run_watcher.h"
#include "process/signal_relay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace oxbrel {
namespace {

volatile std::sig_atomic_t caught = 0;
volatile std::sig_atomic_t fromProcess = 0;
// CLOCK_MONOTONIC, which a handler may read, in nanoseconds.
std::atomic<long long> caughtAt{0};
static_assert(std::atomic<long long>::is_always_lock_free);

// Made by the first catch and kept for the tool's life: a poll started
// after the signal still finds it readable.
int wakeRead = -1;
int wakeWrite = -1;

// Set from the main thread only, read by the handler: the bytes change in
// the buffer not shown, which is then shown, so a signal in between still
// finds whole words to write.
char lastWords[2][LAST_WORDS_SIZE];
volatile std::sig_atomic_t lastWordsSize[2] = {0, 0};
volatile std::sig_atomic_t lastWordsShown = 0;

int scopes = 0;
std::array<SignalHandlerScope, CAUGHT_SIGNALS.size()> handlers;

long long monotonicNanoseconds() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

extern "C" void onCaught(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  const long long now = monotonicNanoseconds();
  if (caught != 0) {
    if (now - caughtAt.load() <
        std::chrono::duration_cast<std::chrono::nanoseconds>(DUPLICATE_WINDOW).count()) {
      errno = saved;
      return;
    }
    // A second request: the children in groups of their own have nothing
    // else to tell them of it either.
    relayToChildren(signal);
    const int shown = lastWordsShown;
    [[maybe_unused]] const ssize_t written = ::write(
        STDERR_FILENO, lastWords[shown], static_cast<std::size_t>(lastWordsSize[shown]));
    endBySignal(signal);
  }
  relayToChildren(signal);
  caughtAt.store(now);
  fromProcess = info->si_code == SI_USER || info->si_code == SI_QUEUE;
  caught = signal;
  if (wakeWrite >= 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, "", 1);
  }
  errno = saved;
}

void makeWakePipe() {
  if (wakeRead >= 0)
    return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw pipeFailure(errno);
  // Open while the blocks are written: started without standard input and
  // output, the tool would write them into this pipe.
  wakeRead = aboveStandardStreams(fds[0]);
  if (wakeRead < 0) {
    const int error = errno;
    ::close(fds[1]);
    throw pipeFailure(error);
  }
  wakeWrite = aboveStandardStreams(fds[1]);
  if (wakeWrite < 0) {
    const int error = errno;
    ::close(wakeRead);
    wakeRead = -1;
    throw pipeFailure(error);
  }
}

void installHandlers() {
  for (std::size_t i = 0; i < CAUGHT_SIGNALS.size(); ++i) {
    const int signal = CAUGHT_SIGNALS[i];
    const std::optional<void (*)(int)> current = currentSignalHandler(signal);
    if (!current || *current == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_sigaction = onCaught;
    sigemptyset(&action.sa_mask);
    for (const int other : CAUGHT_SIGNALS)
      sigaddset(&action.sa_mask, other);
    // Restarted, a write to a slow standard output goes on where it was:
    // the C library would otherwise report it failed and drop its buffer.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    handlers[i] = SignalHandlerScope(signal, action);
  }
}

} // namespace

SignalCatch::SignalCatch() {
  if (scopes > 0) {
    ++scopes;
    return;
  }
  makeWakePipe();
  caught = 0;
  fromProcess = 0;
  // A wake left from an earlier catch is no signal of this one.
  char drained[64];
  while (::read(wakeRead, drained, sizeof drained) > 0) {
  }
  installHandlers();
  outermost_ = true;
  scopes = 1;
}

SignalCatch::~SignalCatch() {
  if (--scopes > 0)
    return;
  for (SignalHandlerScope& handler : handlers) {
    if (caught != 0)
      handler.keep();
    handler = SignalHandlerScope();
  }
}

int caughtSignal() noexcept { return caught; }

bool caughtFromProcess() noexcept { return fromProcess != 0; }

int signalWakeDescriptor() noexcept { return wakeRead; }

void setLastWords(std::string_view bytes) {
  const int next = 1 - lastWordsShown;
  const std::size_t size = std::min(bytes.size(), LAST_WORDS_SIZE);
  std::copy_n(bytes.data(), size, lastWords[next]);
  lastWordsSize[next] = static_cast<std::sig_atomic_t>(size);
  lastWordsShown = next;
}

// What already has the signal: the detached git's own group (the handler
// sent it there), and the tool's group when the terminal sent it.
void TreeRelay::pass(bool toolGroup) {
  const int signal = caughtSignal();
  const pid_t tool = ::getpgrp();
  const pid_t rootGroup = ownGroup_ ? root_ : tool;
  for (const pid_t pid : tree_.members(root_)) {
    const pid_t group = ::getpgid(pid);
    if (group < 0 || (ownGroup_ && group == rootGroup))
      continue;
    if ((group == tool) == toolGroup)
      ::kill(pid, signal);
  }
}

std::optional<TreeRelay::Clock::time_point> TreeRelay::relay(Clock::time_point now) {
  if (caughtSignal() == 0)
    return std::nullopt;
  if (!seen_)
    seen_ = now;
  if (!outsideDone_) {
    pass(false);
    outsideDone_ = true;
  }
  // The terminal's reached the tool's group, and a detached git's group is
  // not the tool's.
  if (groupDone_ || ownGroup_ || !caughtFromProcess())
    return std::nullopt;
  const Clock::time_point due = *seen_ + GROUP_RELAY_DELAY;
  if (now < due)
    return due;
  pass(true);
  groupDone_ = true;
  return std::nullopt;
}

void TreeRelay::relayBeforeTheEnd() {
  if (caughtSignal() == 0)
    return;
  if (!outsideDone_)
    pass(false);
  outsideDone_ = true;
  if (!groupDone_ && !ownGroup_ && caughtFromProcess())
    pass(true);
  groupDone_ = true;
}

} // namespace oxbrel
