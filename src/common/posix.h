// Helpers shared by the POSIX implementation files only.
#pragma once

#include "common/error_text.h"
#include "common/signal_leftover.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace oxbrel {

// Owns one file descriptor; closes it when it goes out of scope.
class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd)
      ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

// A descriptor the tool keeps open while it writes its output must not be
// one of the standard streams it was started without (it would take the
// tool's writes, or hand it reads): such a one is moved above them, close-
// on-exec. Returns the descriptor to use, or -1 with errno set, the one
// given closed either way then.
inline int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO)
    return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// How many bytes a pipe holds unread now; 0 when it cannot be told.
inline std::size_t bytesHeld(int fd) {
  int held = 0;
  if (::ioctl(fd, FIONREAD, &held) != 0 || held < 0)
    return 0;
  return static_cast<std::size_t>(held);
}

// posix_spawn's file actions and attributes, destroyed on every path. An
// initialisation that fails raises: the object would not be usable.
class SpawnActions {
public:
  SpawnActions() {
    if (const int code = posix_spawn_file_actions_init(&actions_))
      throw spawnFailure(code);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
  SpawnAttributes() {
    if (const int code = posix_spawnattr_init(&attributes_))
      throw spawnFailure(code);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

private:
  posix_spawnattr_t attributes_;
};

// The handler in place for a signal now (SIG_DFL, SIG_IGN or a function);
// none when the system cannot tell.
inline std::optional<void (*)(int)> currentSignalHandler(int signal) {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0)
    return std::nullopt;
  return current.sa_handler;
}

// One signal's handler for as long as the scope lasts: the action found
// there before is put back when it goes, unless it was told to keep the
// handler (one that is to end the tool later must stay).
class SignalHandlerScope {
public:
  SignalHandlerScope() = default;
  // Raises "Failed to catch the interrupt (...)" when the system refuses.
  SignalHandlerScope(int signal, const struct sigaction& action) {
    if (!install(signal, action))
      throw interruptCatchFailure(errno);
  }
  // Without the handler when the system refuses: nothing changed then.
  static SignalHandlerScope tryInstall(int signal, const struct sigaction& action) noexcept {
    SignalHandlerScope scope;
    scope.install(signal, action);
    return scope;
  }
  SignalHandlerScope(const SignalHandlerScope&) = delete;
  SignalHandlerScope& operator=(const SignalHandlerScope&) = delete;
  SignalHandlerScope(SignalHandlerScope&& other) noexcept
      : signal_(std::exchange(other.signal_, 0)), previous_(other.previous_) {}
  SignalHandlerScope& operator=(SignalHandlerScope&& other) noexcept {
    restore();
    signal_ = std::exchange(other.signal_, 0);
    previous_ = other.previous_;
    return *this;
  }
  ~SignalHandlerScope() { restore(); }

  void keep() noexcept { signal_ = 0; }

private:
  bool install(int signal, const struct sigaction& action) noexcept {
    if (::sigaction(signal, &action, &previous_) != 0)
      return false;
    signal_ = signal;
    return true;
  }
  void restore() noexcept {
    if (signal_ != 0)
      ::sigaction(std::exchange(signal_, 0), &previous_, nullptr);
  }

  int signal_ = 0;
  struct sigaction previous_ {};
};

// Ends the tool by the signal's default action, as it would have ended
// without a handler, the failed list's temporary file removed first. Async-
// signal-safe: in a handler too, where the signal is blocked, it is
// unblocked to come at once.
[[noreturn]] inline void endBySignal(int signal) noexcept {
  removeSignalLeftover();
  ::signal(signal, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal);
  // Only reached if the signal could not end the tool.
  ::_exit(128 + signal);
}

} // namespace oxbrel
