// POSIX: the child stays in the tool's process group, as without a limit, so
// pipelines, the shell's job control, Ctrl+C and Ctrl+Z and the terminal
// treat it as the tool itself; at the limit everything it started is found
// and ended through child_tree. One poll watches the pipe, the child's end
// (SIGCHLD through a pipe) and the signals that end the tool, with the
// nearest deadline as its timeout.
#include "process/time_limit.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/posix.h"
#include "process/captured_child.h"
#include "process/child_tree.h"
#include "process/output_collection.h"
#include "process/run_clock.h"
#include "process/signal_catch.h"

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

int changePipe = -1;

void onChildChange(int) {
  const int saved = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(changePipe, "", 1);
  errno = saved;
}

// The child's changes (SIGCHLD) through a pipe for the length of one run.
class ChildChanges {
public:
  explicit ChildChanges(int changeWrite) {
    changePipe = changeWrite;
    struct sigaction change {};
    change.sa_handler = onChildChange;
    sigemptyset(&change.sa_mask);
    // A stopped child stops with the tool, in its group: nothing to do.
    change.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    handler_ = SignalHandlerScope(SIGCHLD, change);
  }
  ChildChanges(const ChildChanges&) = delete;
  ChildChanges& operator=(const ChildChanges&) = delete;
  ~ChildChanges() {
    handler_ = SignalHandlerScope();
    changePipe = -1;
  }

private:
  SignalHandlerScope handler_;
};

// Whether the child has ended, seen without reaping it.
bool childHasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

class LimitedChild {
public:
  LimitedChild(const std::filesystem::path& program, const std::vector<std::string>& commandVector,
               const std::string& workingDirectory, const ChildEnvironment& environment,
               std::chrono::milliseconds limit, const OutputSink& sink)
      : sink_(sink), clock_(Clock::now(), limit), change_(makeChangePipe()),
        changes_(changeWrite_.get()),
        child_(program, commandVector, workingDirectory, ChildAttachment::Grouped, environment),
        pid_(static_cast<pid_t>(child_.processHandle())), relay_(tree_, pid_, false) {
    tree_.started(pid_);
  }
  LimitedChild(const LimitedChild&) = delete;
  LimitedChild& operator=(const LimitedChild&) = delete;
  // A signal noted but not acted on (a failure came first) still ends the
  // tool when no catch around the run will.
  ~LimitedChild() {
    if (signals_.outermost() && caughtSignal() != 0)
      endBySignal(caughtSignal());
  }

  LimitedRun run() {
    try {
      follow();
    } catch (...) {
      // Its output cannot go on: the tree ends, asked as at the limit.
      tree_.signal(pid_, SIGTERM);
      tree_.signal(pid_, SIGCONT);
      endStreamedChild(child_);
      throw;
    }
    // Interrupted first, the run is the interrupt's, whatever ended it; a
    // git that had exited when the limit came keeps its own result.
    result_.timedOut = clock_.timedOut() && !childEndedInTime_ && !interruptedFirst_;
    result_.leftoversEnded = clock_.timedOut() && childEndedInTime_ && !interruptedFirst_;
    result_.run.status = child_.wait();
    return std::move(result_);
  }

private:
  void follow() {
    while (!(outputEnded_ && childEnded_)) {
      // Never held, this run always has a step ahead until its last one.
      Clock::time_point wake = *clock_.nextStep();
      // Read once, before the relay: a signal that comes after it still
      // finds the wake pipe in the poll.
      const bool noted = caughtSignal() != 0;
      if (const std::optional<Clock::time_point> relayDue = passOnSignal())
        wake = std::min(wake, *relayDue);
      std::array<pollfd, 3> polled{};
      std::size_t count = 0;
      polled[count++] = {change_.get(), POLLIN, 0};
      if (!outputEnded_)
        polled[count++] = {static_cast<int>(child_.outputHandle()), POLLIN, 0};
      // Until the request is acted on: the pipe is never drained.
      if (!noted)
        polled[count++] = {signalWakeDescriptor(), POLLIN, 0};
      const int ready = ::poll(polled.data(), count,
                               static_cast<int>(millisecondsUntil(wake, Clock::now()).count()));
      if (ready < 0) {
        if (errno == EINTR)
          continue;
        throw enforcementFailure(runtimeErrorText(errno));
      }
      if (!outputEnded_ && polled[1].revents != 0)
        readOutput();
      if (polled[0].revents != 0)
        followChild();
      if (!(outputEnded_ && childEnded_) && keepLimit(Clock::now()))
        break;
    }
  }

  // Streamed, what came goes on at once and is not kept.
  void handOn() {
    if (!sink_ || result_.run.output.empty())
      return;
    result_.run.output.readBack([&](std::string_view part, bool) { sink_(part); });
    result_.run.output = HeldOutput();
  }

  Descriptor makeChangePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
      throw pipeFailure(errno);
    changeWrite_ = Descriptor(fds[1]);
    return Descriptor(fds[0]);
  }

  std::size_t readChild(char* destination, std::size_t size) {
    return child_.read(destination, size);
  }

  // Nothing written after the deadline is kept.
  void readOutput() {
    if (readWatchedOutput(result_.run.output,
                          clock_.timedOut() ? ReadMode::Discard : ReadMode::Unlimited, 0, scratch_,
                          [&](char* destination, std::size_t size) {
                            return readChild(destination, size);
                          }) == 0)
      outputEnded_ = true;
    handOn();
  }

  void followChild() {
    char drained[64];
    while (::read(change_.get(), drained, sizeof drained) > 0) {
    }
    // What the tool adopted from the tree and has ended is reaped as it ends.
    tree_.reapAdopted(pid_);
    if (childHasEnded(pid_))
      childEnded_ = true;
  }

  // A caught signal for git's tree, as the one rule says; without a catch
  // around the run nothing would keep the limit once the tool is gone, so
  // what is still due is passed on at once before it ends the tool. Returns
  // when the next relay is due.
  std::optional<Clock::time_point> passOnSignal() {
    if (caughtSignal() == 0)
      return std::nullopt;
    if (!clock_.timedOut())
      interruptedFirst_ = true;
    if (signals_.outermost()) {
      relay_.relayBeforeTheEnd();
      endBySignal(caughtSignal());
    }
    return relay_.relay(Clock::now());
  }

  // The limit's step due now. At the deadline: what the pipe holds by then
  // is kept and the tree asked to end (continued too, so that a stopped
  // process can act on it); at the end of the grace what is left of it is
  // killed. True when the run is over.
  bool keepLimit(Clock::time_point now) {
    switch (clock_.due(now)) {
    case LimitStep::None:
      return false;
    case LimitStep::Terminate:
      // git that ended within its limit keeps its result: only what it left
      // holding the output is ended.
      childEndedInTime_ = childEnded_ || childHasEnded(pid_);
      if (!outputEnded_)
        readHeldOutput(result_.run.output, bytesHeld(static_cast<int>(child_.outputHandle())),
                       [&](char* destination, std::size_t size) {
                         return readChild(destination, size);
                       });
      handOn();
      tree_.signal(pid_, SIGTERM);
      tree_.signal(pid_, SIGCONT);
      clock_.terminated(Clock::now(), KILL_GRACE);
      return false;
    case LimitStep::Kill:
      break;
    }
    // Until nothing is left (KILL_ROUNDS at most): a process may start another until it is
    // killed. Each end wakes the wait (SIGCHLD: git's, or an adopted
    // process's), so the run ends as soon as the tree is gone. A process
    // that left the tree's reach may still hold the pipe: the run ends with
    // the child all the same.
    auto pause = std::chrono::milliseconds(1);
    const Clock::time_point roundsEnd = Clock::now() + KILL_ROUNDS;
    while (tree_.signal(pid_, SIGKILL) != 0 && Clock::now() < roundsEnd) {
      pollfd change{change_.get(), POLLIN, 0};
      if (::poll(&change, 1, static_cast<int>(pause.count())) > 0) {
        char drained[64];
        while (::read(change_.get(), drained, sizeof drained) > 0) {
        }
      }
      pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
    tree_.reapAdopted(pid_);
    clock_.killed();
    return true;
  }

  const OutputSink& sink_;
  RunClock clock_;
  Descriptor changeWrite_;
  Descriptor change_;
  // Before the child starts: a signal that comes meanwhile reaches it from
  // the run's loop.
  SignalCatch signals_;
  ChildChanges changes_;
  // Made before the child starts, so that it adopts what the child leaves,
  // and gone after it was waited for.
  ChildTree tree_;
  CapturedChild child_;
  const pid_t pid_;
  TreeRelay relay_;
  LimitedRun result_;
  bool interruptedFirst_ = false;
  bool outputEnded_ = false;
  bool childEnded_ = false;
  // git had exited when the limit came.
  bool childEndedInTime_ = false;
  char scratch_[WATCH_READ_SIZE];
};

} // namespace

LimitedRun runCapturedWithin(const std::filesystem::path& program,
                             const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory,
                             const ChildEnvironment& environment, std::chrono::milliseconds limit,
                             const OutputSink& sink) {
  return LimitedChild(program, commandVector, workingDirectory, environment, limit, sink).run();
}

} // namespace oxbrel
