// POSIX: SIGTSTP caught to erase the line, then raised again under its
// default action, so the tool stops as the shell expects (its status says
// SIGTSTP) and goes on where it was after SIGCONT.
#include "terminal/erase_before_stop.h"

#include "common/posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace oxbrel {
namespace {

// Set from the main thread only, read by the handler: the bytes go into the
// buffer not in use, which then becomes the one in use, so a stop at any
// moment finds a whole erase, the old one or the new.
char eraseBytes[2][STOP_ERASE_SIZE];
volatile std::sig_atomic_t eraseSizes[2] = {0, 0};
volatile std::sig_atomic_t inUse = 0;

// Only async-signal-safe calls.
void onStop(int signal) {
  const int saved = errno;
  const pid_t foreground = ::tcgetpgrp(STDERR_FILENO);
  const std::sig_atomic_t buffer = inUse;
  if (eraseSizes[buffer] > 0 && (foreground == -1 || foreground == ::getpgrp())) {
    [[maybe_unused]] const ssize_t written = ::write(
        STDERR_FILENO, eraseBytes[buffer], static_cast<std::size_t>(eraseSizes[buffer]));
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction ours {};
  ::sigaction(signal, &byDefault, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  // Blocked while this handler runs: the raise would wait for its return.
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(signal);
  // Continued.
  ::sigaction(signal, &ours, nullptr);
  errno = saved;
}

} // namespace

struct EraseBeforeStop::State {
  SignalHandlerScope stop;
};

EraseBeforeStop::EraseBeforeStop() : state_(std::make_unique<State>()) {
  set("");
  struct sigaction current {};
  // Ignored by whoever started the tool (to keep it from being stopped):
  // left so.
  if (::sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
    return;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = onStop;
  state_->stop = SignalHandlerScope::tryInstall(SIGTSTP, action);
}

EraseBeforeStop::~EraseBeforeStop() { set(""); }

void EraseBeforeStop::set(std::string_view bytes) {
  const std::sig_atomic_t next = 1 - inUse;
  const std::size_t size = std::min(bytes.size(), STOP_ERASE_SIZE);
  std::copy_n(bytes.data(), size, eraseBytes[next]);
  eraseSizes[next] = static_cast<std::sig_atomic_t>(size);
  // The bytes are in place before the handler can take them.
  std::atomic_signal_fence(std::memory_order_release);
  inUse = next;
}

} // namespace oxbrel
