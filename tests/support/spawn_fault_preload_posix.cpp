// Preloaded into the tool by the end-to-end tests of a failed spawn set-up:
// the posix_spawn set-up call named by OXBREL_FAIL_SPAWN_CALL fails as it
// would for want of memory (or, for the set* calls, on a bad value); every
// other call goes to the C library; "open_null_device" fails the tool's
// own opening of the null device its detached children read. The call named by
// OXBREL_SIGNAL_SPAWN_CALL first sends the tool the signal numbered by
// OXBREL_SPAWN_SIGNAL: it arrives while a child is being started. With
// OXBREL_INTERRUPT_AT_SPAWN=N the tool interrupts itself (SIGINT) right
// after its Nth child has started, before posix_spawn returns: the moment a
// handler cannot yet know of the new child.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

namespace {

bool failing(const char* name) {
  const char* chosen = std::getenv("OXBREL_FAIL_SPAWN_CALL");
  return chosen != nullptr && std::strcmp(chosen, name) == 0;
}

template <typename Function> Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void signalIfChosen(const char* name) {
  const char* chosen = std::getenv("OXBREL_SIGNAL_SPAWN_CALL");
  const char* number = std::getenv("OXBREL_SPAWN_SIGNAL");
  if (chosen != nullptr && number != nullptr && std::strcmp(chosen, name) == 0)
    ::kill(::getpid(), std::atoi(number));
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
  const int result = real(pid, path, actions, attributes, argv, envp);
  const char* chosen = std::getenv("OXBREL_INTERRUPT_AT_SPAWN");
  if (result == 0 && chosen != nullptr && ++started == std::atoi(chosen))
    ::raise(SIGINT);
  return result;
}
