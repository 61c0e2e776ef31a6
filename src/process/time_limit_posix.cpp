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

// Signals that end the tool by default: once the tool is gone nothing keeps
// the limit, so the child's tree gets them too before they end it.
constexpr std::array<int, 4> PASSED_ON = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int changePipe = -1;
volatile std::sig_atomic_t endingSignal = 0;

void wake() {
  const int saved = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(changePipe, "", 1);
  errno = saved;
}

void onChildChange(int) { wake(); }

// Noted for the run's loop, which passes it on (finding the tree is not
// for a handler) and then ends the tool by it.
void onEndingSignal(int signal) {
  if (endingSignal == 0)
    endingSignal = signal;
  wake();
}

// The handlers for the length of one run; what the tool found ignored or
// caught stays so, as it is for the child.
class RunSignals {
public:
  explicit RunSignals(int changeWrite) {
    changePipe = changeWrite;
    endingSignal = 0;
    struct sigaction change {};
    change.sa_handler = onChildChange;
    sigemptyset(&change.sa_mask);
    // A stopped child stops with the tool, in its group: nothing to do.
    change.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    handlers_.emplace_back(SIGCHLD, change);
    for (const int signal : PASSED_ON) {
      const std::optional<void (*)(int)> current = currentSignalHandler(signal);
      if (!current || *current != SIG_DFL)
        continue;
      struct sigaction ending {};
      ending.sa_handler = onEndingSignal;
      sigemptyset(&ending.sa_mask);
      for (const int other : PASSED_ON)
        sigaddset(&ending.sa_mask, other);
      ending.sa_flags = SA_RESTART;
      handlers_.emplace_back(signal, ending);
    }
  }
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;
  // A signal noted but not acted on (a failure came first) still ends the
  // tool.
  ~RunSignals() {
    while (!handlers_.empty())
      handlers_.pop_back();
    changePipe = -1;
    if (endingSignal != 0)
      endBySignal(endingSignal);
  }

private:
  std::vector<SignalHandlerScope> handlers_;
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
               std::chrono::milliseconds limit)
      : clock_(Clock::now(), limit), change_(makeChangePipe()),
        signals_(changeWrite_.get()),
        child_(program, commandVector, workingDirectory, ChildAttachment::Grouped, environment),
        pid_(static_cast<pid_t>(child_.processHandle())) {
    tree_.started(pid_);
  }
  LimitedChild(const LimitedChild&) = delete;
  LimitedChild& operator=(const LimitedChild&) = delete;

  LimitedRun run() {
    while (!(outputEnded_ && childEnded_)) {
      if (endingSignal != 0)
        passOnAndEnd();
      // Never held, this run always has a step ahead until its last one.
      const Clock::time_point wake = *clock_.nextStep();
      std::array<pollfd, 2> polled{};
      std::size_t count = 0;
      polled[count++] = {change_.get(), POLLIN, 0};
      if (!outputEnded_)
        polled[count++] = {static_cast<int>(child_.outputHandle()), POLLIN, 0};
      const int ready = ::poll(polled.data(), count,
                               static_cast<int>(millisecondsUntil(wake, Clock::now()).count()));
      if (ready < 0) {
        if (errno == EINTR)
          continue;
        throw enforcementFailure(runtimeErrorText(errno));
      }
      if (count > 1 && polled[1].revents != 0)
        readOutput();
      if (polled[0].revents != 0)
        followChild();
      if (!(outputEnded_ && childEnded_) && keepLimit(Clock::now()))
        break;
    }
    result_.timedOut = clock_.timedOut() && !childEndedInTime_;
    result_.leftoversEnded = clock_.timedOut() && childEndedInTime_;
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

  std::size_t readChild(char* destination, std::size_t size) { return child_.read(destination, size); }

  // Nothing written after the deadline is kept.
  void readOutput() {
    if (readWatchedOutput(result_.run.output,
                          clock_.timedOut() ? ReadMode::Discard : ReadMode::Unlimited, 0, scratch_,
                          [&](char* destination, std::size_t size) {
                            return readChild(destination, size);
                          }) == 0)
      outputEnded_ = true;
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

  // The tool is to end: its limit goes with it, so git's tree has the
  // signal first (what is in git's group, and so in the tool's, may have it
  // from the terminal already: once more does no harm).
  [[noreturn]] void passOnAndEnd() {
    const int signal = endingSignal;
    tree_.signal(pid_, signal);
    endBySignal(signal);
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
      tree_.signal(pid_, SIGTERM);
      tree_.signal(pid_, SIGCONT);
      clock_.terminated(Clock::now(), KILL_GRACE);
      return false;
    case LimitStep::Kill:
      break;
    }
    // Until nothing is left: a process may start another until it is
    // killed. Each end wakes the wait (SIGCHLD: git's, or an adopted
    // process's), so the run ends as soon as the tree is gone. A process
    // that left the tree's reach may still hold the pipe: the run ends with
    // the child all the same.
    auto pause = std::chrono::milliseconds(1);
    while (tree_.signal(pid_, SIGKILL) != 0) {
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

  RunClock clock_;
  Descriptor changeWrite_;
  Descriptor change_;
  RunSignals signals_;
  // Made before the child starts, so that it adopts what the child leaves,
  // and gone after it was waited for.
  ChildTree tree_;
  CapturedChild child_;
  const pid_t pid_;
  LimitedRun result_;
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
                             const ChildEnvironment& environment,
                             std::chrono::milliseconds limit) {
  return LimitedChild(program, commandVector, workingDirectory, environment, limit).run();
}

} // namespace oxbrel
