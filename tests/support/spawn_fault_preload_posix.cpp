// Preloaded into the tool by the end-to-end tests of a failed spawn set-up:
// the posix_spawn set-up call named by OXBREL_FAIL_SPAWN_CALL fails as it
// would for want of memory (or, for the set* calls, on a bad value); every
// other call goes to the C library; "open_null_device" fails the tool's
// own opening of the null device its detached children read.
//
// OXBREL_SPAWN_SIGNAL=MOMENT:SIGNAL:WAY signals the tool while a child is
// being started. MOMENT is a set-up call's name (the signal comes just
// before that call) or after:N (right after the Nth child has started,
// before posix_spawn returns: the moment a handler cannot yet know of the
// new child). SIGNAL is its number. WAY says who seems to send it, which
// the tool tells apart by si_code:
//   kill   kill(getpid()): SI_USER, as sent by another process (timeout,
//          a service manager) to the tool alone, so the tool passes it on
//          to its children in its own process group too;
//   raise  raise(), a tgkill to this thread: SI_TKILL, which is no
//          process's send, so the tool takes it as a terminal's, already
//          at its group, and passes it on only to what left the group.
// Both ways exist because each reaches the other branch of that decision.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <unistd.h>

namespace {

bool failing(const char* name) {
  const char* chosen = std::getenv("OXBREL_FAIL_SPAWN_CALL");
  return chosen != nullptr && std::strcmp(chosen, name) == 0;
}

template <typename Function> Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The moment, signal and way of OXBREL_SPAWN_SIGNAL; moment empty: none.
struct SpawnSignal {
  std::string moment;
  int signal = 0;
  bool raised = false;
};

SpawnSignal spawnSignal() {
  const char* value = std::getenv("OXBREL_SPAWN_SIGNAL");
  if (value == nullptr)
    return {};
  const std::string text = value;
  const std::size_t way = text.rfind(':');
  const std::size_t number = way == std::string::npos ? way : text.rfind(':', way - 1);
  if (number == std::string::npos || number == 0)
    std::abort(); // a test's typo must not pass as "no signal"
  const std::string how = text.substr(way + 1);
  if (how != "kill" && how != "raise")
    std::abort();
  return {text.substr(0, number), std::atoi(text.c_str() + number + 1), how == "raise"};
}

void send(const SpawnSignal& chosen) {
  if (chosen.raised)
    ::raise(chosen.signal);
  else
    ::kill(::getpid(), chosen.signal);
}

void signalIfChosen(const char* name) {
  static const SpawnSignal chosen = spawnSignal();
  if (chosen.moment == name)
    send(chosen);
}

} // namespace

// Each forwards to the C library's own unless it is the one to fail.
#define OXBREL_INTERPOSE(name, failure, parameters, arguments)                                    \
  extern "C" int name parameters noexcept {                                                       \
    signalIfChosen(#name);                                                                        \
    if (failing(#name))                                                                           \
      return failure;                                                                             \
    static const auto real = next<int(*) parameters>(#name);                                      \
    return real arguments;                                                                        \
  }

OXBREL_INTERPOSE(posix_spawn_file_actions_init, ENOMEM, (posix_spawn_file_actions_t * actions),
                 (actions))
OXBREL_INTERPOSE(posix_spawnattr_init, ENOMEM, (posix_spawnattr_t * attributes), (attributes))
OXBREL_INTERPOSE(posix_spawnattr_setsigdefault, EINVAL,
                 (posix_spawnattr_t * attributes, const sigset_t* signals), (attributes, signals))
OXBREL_INTERPOSE(posix_spawnattr_setflags, EINVAL, (posix_spawnattr_t * attributes, short flags),
                 (attributes, flags))
OXBREL_INTERPOSE(posix_spawn_file_actions_adddup2, ENOMEM,
                 (posix_spawn_file_actions_t * actions, int fd, int newFd), (actions, fd, newFd))
OXBREL_INTERPOSE(posix_spawn_file_actions_addopen, ENOMEM,
                 (posix_spawn_file_actions_t * actions, int fd, const char* path, int flags,
                  mode_t mode),
                 (actions, fd, path, flags, mode))
OXBREL_INTERPOSE(posix_spawn_file_actions_addchdir_np, ENOMEM,
                 (posix_spawn_file_actions_t * actions, const char* path), (actions, path))

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  if (failing("open_null_device") && std::strcmp(path, "/dev/null") == 0) {
    errno = ENOMEM;
    return -1;
  }
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const envp[]) {
  static const auto real =
      next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                   const posix_spawnattr_t*, char* const[], char* const[])>("posix_spawn");
  static int started = 0;
  static const SpawnSignal chosen = spawnSignal();
  const int result = real(pid, path, actions, attributes, argv, envp);
  if (result == 0 && chosen.moment == "after:" + std::to_string(++started))
    send(chosen);
  return result;
}
