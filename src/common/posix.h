// Helpers shared by the POSIX implementation files only.
#pragma once

#include "common/error_text.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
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

} // namespace oxbrel
