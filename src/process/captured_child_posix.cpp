// POSIX: posix_spawn of the program's full path with the argument vector
// itself (no shell, no quoting), the working directory applied in the child.
// A detached child leads a process group of its own (and a session of its
// own when the tool has a controlling terminal), whose groups, while they
// run, are kept in a fixed table that a signal handler can walk; a grouped
// one stays in the tool's process group, as an inherited one does (the time
// limit finds what it started through child_tree).
#include "process/captured_child.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/posix.h"
#include "process/child_tree.h"
#include "process/signal_relay.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <string_view>
#include <unistd.h>
#include <vector>

extern char** environ;

// Every target of this tool has it (glibc from 2.26, musl, the BSDs, macOS);
// elsewhere a child would need a fork, setsid and exec of its own here.
#ifndef POSIX_SPAWN_SETSID
#error "posix_spawn cannot start a child in a session of its own here"
#endif

namespace oxbrel {
namespace {

// Far more detached children than ever run at once (the most runs at once
// is 256); a start past it fails as for want of resources.
constexpr std::size_t GROUP_SLOTS = 1024;
constexpr pid_t FREE_SLOT = 0;
constexpr pid_t RESERVED_SLOT = -1;

// Lock-free, so the signal handler may read them.
std::array<std::atomic<pid_t>, GROUP_SLOTS> childGroups{};
// The child that shares the tool's group or session (one at a time there
// is one at most), while it is not waited for: a tree's root, never taken
// for a process the tool adopted.
std::atomic<pid_t> attachedChild{0};
std::atomic<int> relayed{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

int reserveGroupSlot() {
  for (std::size_t i = 0; i < GROUP_SLOTS; ++i) {
    pid_t expected = FREE_SLOT;
    if (childGroups[i].compare_exchange_strong(expected, RESERVED_SLOT))
      return static_cast<int>(i);
  }
  throw StartShortage(spawnFailure(EAGAIN).what());
}

int signalNumber(GroupSignal signal) {
  switch (signal) {
  case GroupSignal::Terminate:
    return SIGTERM;
  case GroupSignal::Kill:
    break;
  }
  return SIGKILL;
}

} // namespace

void relayToChildren(int signalNumber) noexcept {
  int none = 0;
  // Noted first: a child registered after this is signalled by its starter.
  relayed.compare_exchange_strong(none, signalNumber);
  for (const std::atomic<pid_t>& group : childGroups)
    if (const pid_t leader = group.load(); leader > 0)
      ::kill(-leader, signalNumber);
}

bool isStartedChild(pid_t pid) noexcept {
  if (pid <= 0)
    return false;
  if (attachedChild.load() == pid)
    return true;
  return std::any_of(childGroups.begin(), childGroups.end(),
                     [&](const std::atomic<pid_t>& group) { return group.load() == pid; });
}

struct ChildEnvironment::Native {
  std::vector<std::string> entries;
  // Into entries, null-terminated, for posix_spawn.
  std::vector<char*> pointers;
};

ChildEnvironment::ChildEnvironment() = default;

ChildEnvironment::ChildEnvironment(const EnvironmentChanges& changes) {
  if (changes.empty())
    return;
  native_ = std::make_unique<Native>();
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry != nullptr; ++entry)
    inherited.emplace_back(*entry);
  std::vector<std::string> set;
  std::vector<std::string> removed;
  for (const EnvironmentVariable& variable : changes) {
    if (variable.value)
      set.push_back(variable.name + "=" + *variable.value);
    else
      removed.push_back(variable.name);
  }
  native_->entries =
      environmentWith(std::move(inherited), set, removed, std::equal_to<std::string_view>());
  for (std::string& entry : native_->entries)
    native_->pointers.push_back(entry.data());
  native_->pointers.push_back(nullptr);
}

ChildEnvironment::ChildEnvironment(ChildEnvironment&&) noexcept = default;
ChildEnvironment& ChildEnvironment::operator=(ChildEnvironment&&) noexcept = default;
ChildEnvironment::~ChildEnvironment() = default;

struct CapturedChild::Native {
  pid_t pid = -1;
  Descriptor readEnd;
  // The child's slot in childGroups while it is not waited for; -1: none.
  int groupSlot = -1;
  // Whether it is the attachedChild.
  bool attached = false;
  bool waited = false;

  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() { releaseGroup(); }

  // Before the child is reaped: its process group id may be reused after.
  void releaseGroup() {
    if (groupSlot >= 0)
      childGroups[static_cast<std::size_t>(groupSlot)].store(FREE_SLOT);
    groupSlot = -1;
    if (attached) {
      attachedChild.store(0);
      attached = false;
    }
  }
};

namespace {

// Whether the tool has a controlling terminal, asked once: it does not
// gain or lose one while it runs.
bool hasControllingTerminal() {
  static const bool has = [] {
    const int fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
      return false;
    ::close(fd);
    return true;
  }();
  return has;
}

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

// The null device every detached child reads, opened once for them all
// rather than once in each child. Above the standard streams, so the
// child's dup2 onto its fd 0 always makes a copy without close-on-exec.
int nullInput() {
  static const Descriptor null = [] {
    Descriptor opened(aboveStandardStreams(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
    if (opened.get() < 0) {
      const int code = errno;
      raiseStartFailure(spawnFailure(code), code);
    }
    return opened;
  }();
  return null.get();
}

} // namespace

CapturedChild::CapturedChild(const std::filesystem::path& program,
                             const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory, ChildAttachment attachment,
                             const ChildEnvironment& environment)
    : native_(std::make_unique<Native>()) {
  // Close-on-exec from the start: only the child's fds 1 and 2 may keep the
  // write end open, or the read end would never see the end of data, and a
  // child started meanwhile from another thread must not inherit either end.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    // Read before the text is made, which may change errno.
    const int code = errno;
    raiseStartFailure(pipeFailure(code), code);
  }
  native_->readEnd = Descriptor(fds[0]);
  const Descriptor writeEnd(fds[1]);

  const bool detached = attachment == ChildAttachment::Detached;
  if (detached)
    native_->groupSlot = reserveGroupSlot();

  SpawnActions actions;
  if (detached)
    check(posix_spawn_file_actions_adddup2(actions.get(), nullInput(), STDIN_FILENO));
  check(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO));
  check(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO));
  if (!workingDirectory.empty())
    check(posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str()));

  // The tool ignores SIGPIPE and SIGXFSZ for itself; the child gets the
  // defaults back.
  SpawnAttributes attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  check(posix_spawnattr_setsigdefault(attributes.get(), &defaults));
  // A session of its own has no controlling terminal: whatever the child
  // starts (ssh, an editor) finds no /dev/tty to prompt on. Without one
  // the tool's session has none either, and a process group of its own
  // keeps the child apart as well, at a fraction of the cost: with
  // scheduler autogroups a new session makes a scheduler group in the
  // child, while the tool waits for the exec.
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (detached)
    flags |= hasControllingTerminal() ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  check(posix_spawnattr_setflags(attributes.get(), flags));

  std::vector<char*> argv;
  for (const std::string& argument : commandVector)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The full path, never a search in the child: after its chdir a search
  // could find a program inside the project. Without changes the child gets
  // the tool's environment itself.
  check(posix_spawn(&native_->pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                    environment.native() ? environment.native()->pointers.data() : environ));
  if (detached) {
    // The child leads its group. Stored before the relayed signal is read,
    // as the handler notes the signal before it reads the slots: a signal
    // that came meanwhile reaches the child from one side or the other.
    childGroups[static_cast<std::size_t>(native_->groupSlot)].store(native_->pid);
    if (const int signal = relayed.load())
      ::kill(-native_->pid, signal);
  } else {
    attachedChild.store(native_->pid);
    native_->attached = true;
  }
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
      throw enforcementFailure(runtimeErrorText(errno));
  }
}

namespace {

[[noreturn]] void raiseWaitFailure(int code) {
  throw Error("Wait failed. (" + systemErrorText(code) + ")");
}

// Whether the child has ended, leaving it unreaped; blocking or not.
bool hasEnded(pid_t pid, bool block) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) !=
         0)
    if (errno != EINTR)
      raiseWaitFailure(errno);
  return info.si_pid != 0;
}

// The child has ended: its slot is given up, then it is reaped.
std::int32_t reapEnded(CapturedChild::Native& native) {
  native.releaseGroup();
  int waitStatus;
  while (::waitpid(native.pid, &waitStatus, 0) < 0)
    if (errno != EINTR)
      raiseWaitFailure(errno);
  native.waited = true;
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
}

} // namespace

std::int32_t CapturedChild::wait() {
  if (native_->groupSlot >= 0 || native_->attached)
    hasEnded(native_->pid, true);
  return reapEnded(*native_);
}

std::optional<std::int32_t> CapturedChild::tryWait() {
  if (!hasEnded(native_->pid, false))
    return std::nullopt;
  // Known to have ended: no second wait before the reaping.
  return reapEnded(*native_);
}

bool CapturedChild::hasExited() const {
  return !native_->waited && hasEnded(native_->pid, false);
}

void CapturedChild::signalGroup(GroupSignal signal) {
  if (native_->groupSlot >= 0)
    ::kill(-native_->pid, signalNumber(signal));
  else if (native_->pid > 0 && !native_->waited)
    ::kill(native_->pid, signalNumber(signal));
}

std::intptr_t CapturedChild::processHandle() const { return native_->pid; }

std::intptr_t CapturedChild::outputHandle() const { return native_->readEnd.get(); }

} // namespace oxbrel
