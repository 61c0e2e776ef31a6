// POSIX: posix_spawnp from the argument vector itself (no shell, no quoting),
// with the working directory applied in the child.
#include "fanout/captured_run.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/posix.h"
#include "fanout/captured_run_reader.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oxbrel {
namespace {

[[noreturn]] void spawnFailed(int code) {
  throw Error("Failed to spawn new process (" + systemErrorText(code) + ")");
}

} // namespace

CapturedRun runCaptured(const std::vector<std::string>& commandVector,
                        const std::string& workingDirectory, std::uint32_t outputLimit) {
  int fds[2];
  if (::pipe(fds) != 0)
    throw Error("Error creating pipe (" + systemErrorText(errno) + ")");
  Descriptor readEnd(fds[0]);
  Descriptor writeEnd(fds[1]);
  // Only the child's fds 1 and 2 may keep the write end open, or the read
  // end would never see the end of data.
  ::fcntl(readEnd.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(writeEnd.get(), F_SETFD, FD_CLOEXEC);

  // Recording an action only fails for want of memory; a child started
  // without one would write into the tool's own stdout or wrong directory.
  auto record = [](int code) {
    if (code != 0)
      spawnFailed(code);
  };
  SpawnActions actions;
  record(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO));
  record(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO));
  if (!workingDirectory.empty())
    record(posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str()));

  // The tool ignores SIGPIPE for itself; the child gets the default back.
  SpawnAttributes attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& argument : commandVector)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  const int spawned =
      posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
  if (spawned != 0)
    spawnFailed(spawned);
  writeEnd.reset();

  CapturedRun run;
  collectOutput(run.output, outputLimit, [&](char* destination, std::size_t size) {
    for (;;) {
      const ssize_t got = ::read(readEnd.get(), destination, size);
      if (got >= 0)
        return static_cast<std::size_t>(got);
      if (errno != EINTR)
        throw Error("Enforcement failed (" + runtimeErrorText(errno) + ")");
    }
  });

  int waitStatus;
  while (::waitpid(pid, &waitStatus, 0) < 0)
    if (errno != EINTR)
      throw Error("Wait failed. (" + systemErrorText(errno) + ")");
  run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
  return run;
}

} // namespace oxbrel
