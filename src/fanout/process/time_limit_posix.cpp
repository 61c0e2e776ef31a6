// POSIX: the child leads a process group of its own, so that the limit can
// end everything it started; the tool does for that group what a shell's
// job control does, so the group keeps the terminal as if it were the
// tool's. One poll watches the pipe and the child's state changes (SIGCHLD
// through a pipe), with the nearest deadline as its timeout.
#include "fanout/process/time_limit.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/posix.h"
#include "common/signal_leftover.h"
#include "fanout/process/captured_child.h"
#include "fanout/process/output_collection.h"
#include "fanout/process/signal_relay.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

namespace oxbrel {
namespace {

using Clock = std::chrono::steady_clock;

// Signals that end the tool by default and that reached the child too while
// it was in the tool's group: passed on to the child's group first.
constexpr std::array<int, 4> PASSED_ON = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int changePipe = -1;

void onChildChange(int) {
  const int saved = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(changePipe, "", 1);
  errno = saved;
}

// The signal ends the tool as it would have, once the child's group has it
// too (it is blocked in here, so it arrives as soon as the handler returns).
void onEndingSignal(int signal) {
  relayToDetachedChildren(signal);
  removeSignalLeftover();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The handlers for the length of one run; what the tool found ignored stays
// ignored, as it is for the child.
class RunSignals {
public:
  explicit RunSignals(int changeWrite) {
    changePipe = changeWrite;
    struct sigaction change {};
    change.sa_handler = onChildChange;
    sigemptyset(&change.sa_mask);
    change.sa_flags = SA_RESTART;
    install(SIGCHLD, change);
    for (const int signal : PASSED_ON) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        continue;
      struct sigaction ending {};
      ending.sa_handler = onEndingSignal;
      sigemptyset(&ending.sa_mask);
      install(signal, ending);
    }
  }
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;
  ~RunSignals() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      ::sigaction(it->first, &it->second, nullptr);
    changePipe = -1;
  }

private:
  void install(int signal, const struct sigaction& action) {
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0)
      throw Error("Failed to catch the interrupt (" + systemErrorText(errno) + ")");
    saved_.emplace_back(signal, previous);
  }

  std::vector<std::pair<int, struct sigaction>> saved_;
};

// The tool's controlling terminal, when the tool has one, and which process
// group is its foreground.
class Terminal {
public:
  Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}

  bool present() const { return fd_.get() >= 0; }
  bool foregroundIs(pid_t group) const { return present() && ::tcgetpgrp(fd_.get()) == group; }
  bool toolInForeground() const { return foregroundIs(::getpgrp()); }

  // Makes group the foreground. The tool may be in the background by then,
  // where changing the foreground would stop it (SIGTTOU) unless blocked.
  void giveTo(pid_t group) const {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    ::tcsetpgrp(fd_.get(), group);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

private:
  Descriptor fd_;
};

// How the child changed, seen without reaping it: its group's id stays its
// own until wait.
struct ChildChange {
  bool ended = false;
  int endingSignal = 0; // the signal that ended it, 0 for an exit
  int stoppingSignal = 0;
};

ChildChange childChange(pid_t pid) {
  ChildChange change;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == pid)
    change.stoppingSignal = info.si_status;
  info = {};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == pid) {
    change.ended = true;
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
      change.endingSignal = info.si_status;
  }
  return change;
}

class LimitedChild {
public:
  LimitedChild(const std::filesystem::path& program, const std::vector<std::string>& commandVector,
               const std::string& workingDirectory, std::chrono::milliseconds limit)
      : deadline_(Clock::now() + limit), change_(makeChangePipe()),
        signals_(changeWrite_.get()),
        child_(program, commandVector, workingDirectory, ChildAttachment::Grouped),
        pid_(static_cast<pid_t>(child_.processHandle())),
        handed_(terminal_.foregroundIs(pid_)) {}
  LimitedChild(const LimitedChild&) = delete;
  LimitedChild& operator=(const LimitedChild&) = delete;
  // On a failure too the tool gets its terminal back.
  ~LimitedChild() { takeTerminalBack(); }

  LimitedRun run() {
    while (!(outputEnded_ && childEnded_)) {
      const Clock::time_point wake = result_.timedOut ? killAt_ : deadline_;
      std::array<pollfd, 2> polled{};
      std::size_t count = 0;
      polled[count++] = {change_.get(), POLLIN, 0};
      if (!outputEnded_)
        polled[count++] = {static_cast<int>(child_.outputHandle()), POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
      const int ready = ::poll(polled.data(), count,
                               static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      if (ready < 0) {
        if (errno == EINTR)
          continue;
        throw Error("Enforcement failed (" + runtimeErrorText(errno) + ")");
      }
      if (count > 1 && polled[1].revents != 0)
        readOutput();
      if (polled[0].revents != 0)
        followChild();
      if (!(outputEnded_ && childEnded_) && Clock::now() >= wake && keepLimit())
        break;
    }
    takeTerminalBack();
    result_.run.status = child_.wait();
    return std::move(result_);
  }

private:
  Descriptor makeChangePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
      throw pipeFailure(errno);
    changeWrite_ = Descriptor(fds[1]);
    return Descriptor(fds[0]);
  }

  // Nothing written after the deadline is kept.
  void readOutput() {
    if (readWatchedOutput(result_.run.output,
                          result_.timedOut ? ReadMode::Discard : ReadMode::Unlimited, 0, scratch_,
                          [&](char* destination, std::size_t size) {
                            return child_.read(destination, size);
                          }) == 0)
      outputEnded_ = true;
  }

  void followChild() {
    char drained[64];
    while (::read(change_.get(), drained, sizeof drained) > 0) {
    }
    const ChildChange change = childChange(pid_);
    if (change.stoppingSignal != 0 && terminal_.present())
      stopWithChild(change.stoppingSignal);
    if (!change.ended)
      return;
    childEnded_ = true;
    // Ctrl+C or Ctrl+\ at the terminal it held would have reached the tool
    // too in one group: the tool gets it now, which ends it, or is noted
    // where the tool catches it. Also in the grace after the limit: the
    // group still holds the terminal, and the limit ends it by SIGTERM or
    // SIGKILL, never by these.
    if (handed_ && (change.endingSignal == SIGINT || change.endingSignal == SIGQUIT)) {
      takeTerminalBack();
      ::raise(change.endingSignal);
    }
  }

  // The child was stopped (Ctrl+Z, or a read of the terminal from the
  // background): the tool stops too, so its shell sees the job stopped, and
  // goes on with the child when it is continued, giving it the terminal
  // again if the tool is the foreground then.
  void stopWithChild(int signal) {
    takeTerminalBack();
    ::raise(signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU ? signal : SIGSTOP);
    handed_ = terminal_.toolInForeground();
    if (handed_)
      terminal_.giveTo(pid_);
    ::kill(-pid_, SIGCONT);
  }

  void takeTerminalBack() {
    if (handed_) {
      terminal_.giveTo(::getpgrp());
      handed_ = false;
    }
  }

  // At the deadline: what the pipe holds by then is kept and the group asked
  // to end; at the end of the grace what is left of it is killed. True when
  // the run is over.
  bool keepLimit() {
    if (!result_.timedOut) {
      while (!outputEnded_) {
        pollfd pending{static_cast<int>(child_.outputHandle()), POLLIN, 0};
        if (::poll(&pending, 1, 0) <= 0)
          break;
        readOutput();
      }
      result_.timedOut = true;
      child_.signalGroup(GroupSignal::Terminate);
      killAt_ = Clock::now() + KILL_GRACE;
      return false;
    }
    // A process that left the group may still hold the pipe: the run ends
    // with the child all the same.
    child_.signalGroup(GroupSignal::Kill);
    return true;
  }

  const Clock::time_point deadline_;
  Descriptor changeWrite_;
  Descriptor change_;
  RunSignals signals_;
  Terminal terminal_;
  CapturedChild child_;
  const pid_t pid_;
  // The child's group is the terminal's foreground, so the tool takes it
  // back at the end.
  bool handed_;
  LimitedRun result_;
  Clock::time_point killAt_{};
  bool outputEnded_ = false;
  bool childEnded_ = false;
  char scratch_[WATCH_READ_SIZE];
};

} // namespace

LimitedRun runCapturedWithin(const std::filesystem::path& program,
                             const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory,
                             std::chrono::milliseconds limit) {
  return LimitedChild(program, commandVector, workingDirectory, limit).run();
}

} // namespace oxbrel
