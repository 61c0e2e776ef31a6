// POSIX: posix_spawn of the program's full path with the argument vector
// itself (no shell, no quoting), the working directory applied in the child.
#include "fanout/process/captured_child.h"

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

// The codes that say the system ran out of something for now.
bool isShortage(int code) {
  return code == EMFILE || code == ENFILE || code == EAGAIN || code == ENOMEM;
}

[[noreturn]] void raiseStartFailure(const Error& failure, int code) {
  if (isShortage(code))
    throw StartShortage(failure.what());
  throw failure;
}

// Recording an action or attribute only fails for want of memory or on a
// bad value; a child started without one would write into the tool's own
// stdout, run in the wrong directory or ignore SIGPIPE.
void check(int code) {
  if (code != 0)
    raiseStartFailure(spawnFailure(code), code);
}

} // namespace

CapturedChild::CapturedChild(const std::filesystem::path& program,
                             const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory, ChildInput input)
    : native_(std::make_unique<Native>()) {
  // Close-on-exec from the start: only the child's fds 1 and 2 may keep the
  // write end open, or the read end would never see the end of data, and a
  // child started meanwhile from another thread must not inherit either end.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    raiseStartFailure(pipeFailure(errno), errno);
  native_->readEnd = Descriptor(fds[0]);
  const Descriptor writeEnd(fds[1]);

  SpawnActions actions;
  if (input == ChildInput::NullDevice)
    check(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  check(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO));
  check(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO));
  if (!workingDirectory.empty())
    check(posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str()));

  // The tool ignores SIGPIPE for itself; the child gets the default back.
  SpawnAttributes attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  check(posix_spawnattr_setsigdefault(attributes.get(), &defaults));
  check(posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF));

  std::vector<char*> argv;
  for (const std::string& argument : commandVector)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The full path, never a search in the child: after its chdir a search
  // could find a program inside the project.
  check(posix_spawn(&native_->pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                    environ));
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
