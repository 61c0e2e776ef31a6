// POSIX: posix_spawnp from the argument vector itself (no shell, no quoting),
// with the working directory applied in the child.
#include "fanout/captured_child.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oxbrel {

struct CapturedChild::Native {
  pid_t pid = -1;
  Descriptor readEnd;
};

namespace {

[[noreturn]] void spawnFailed(int code) {
  throw Error("Failed to spawn new process (" + systemErrorText(code) + ")");
}

} // namespace

CapturedChild::CapturedChild(const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory, ChildInput input)
    : native_(std::make_unique<Native>()) {
  int fds[2];
  if (::pipe(fds) != 0)
    throw Error("Error creating pipe (" + systemErrorText(errno) + ")");
  native_->readEnd = Descriptor(fds[0]);
  Descriptor writeEnd(fds[1]);
  // Only the child's fds 1 and 2 may keep the write end open, or the read
  // end would never see the end of data.
  ::fcntl(native_->readEnd.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(writeEnd.get(), F_SETFD, FD_CLOEXEC);

  // Recording an action only fails for want of memory; a child started
  // without one would write into the tool's own stdout or wrong directory.
  auto record = [](int code) {
    if (code != 0)
      spawnFailed(code);
  };
  SpawnActions actions;
  if (input == ChildInput::NullDevice)
    record(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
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

  const int spawned = posix_spawnp(&native_->pid, argv[0], actions.get(), attributes.get(),
                                   argv.data(), environ);
  if (spawned != 0)
    spawnFailed(spawned);
}

CapturedChild::CapturedChild(CapturedChild&&) noexcept = default;
CapturedChild& CapturedChild::operator=(CapturedChild&&) noexcept = default;
CapturedChild::~CapturedChild() = default;

std::size_t CapturedChild::read(char* destination, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(native_->readEnd.get(), destination, size);
    if (got >= 0)
      return static_cast<std::size_t>(got);
    if (errno != EINTR)
      throw Error("Enforcement failed (" + runtimeErrorText(errno) + ")");
  }
}

std::int32_t CapturedChild::wait() {
  int waitStatus;
  while (::waitpid(native_->pid, &waitStatus, 0) < 0)
    if (errno != EINTR)
      throw Error("Wait failed. (" + systemErrorText(errno) + ")");
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
}

std::intptr_t CapturedChild::outputHandle() const { return native_->readEnd.get(); }

} // namespace oxbrel
