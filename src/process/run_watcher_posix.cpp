// POSIX: one thread polls the running children's pipes, reads what the
// scheduler allows, and at a pipe's end of data waits for its child without
// blocking: a child whose output ended but that has not exited is asked
// again after 1 ms, then at doubling intervals up to 32 ms, while the
// others go on. A caught signal reaches the poll through a pipe of its own.
#include "process/run_watcher.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/posix.h"
#include "process/signal_relay.h"
#include "process/time_limit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>

namespace oxbrel {
namespace {

// How soon a child whose output ended is asked again whether it has
// exited: most exit within a millisecond of closing their output; one that
// runs on (a daemonising hook) costs a wake-up every 32 ms at most.
constexpr int FIRST_EXIT_RETRY_MILLISECONDS = 1;
constexpr int LAST_EXIT_RETRY_MILLISECONDS = 32;

// Handled alike: a terminal's interrupt, a service manager's or timeout's
// termination, a closed terminal's hang-up.
constexpr std::array<int, 3> CAUGHT_SIGNALS{SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t caughtSignal = 0;
int wakePipe = -1;

// Set from the main thread only, read by the handler: the size is 0 while
// the bytes change.
char lastWords[LAST_WORDS_SIZE];
volatile std::sig_atomic_t lastWordsSize = 0;

void onSignal(int signal) {
  const int saved = errno;
  // The children lead sessions of their own: nothing else tells them, of
  // the first signal nor of a second.
  relayToChildren(signal);
  if (caughtSignal != 0) {
    // A second one of any of them ends the tool at once, as it would
    // without a handler, once the last words are out.
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, lastWords, static_cast<std::size_t>(lastWordsSize));
    endBySignal(signal);
  }
  caughtSignal = signal;
  [[maybe_unused]] const ssize_t ignored = ::write(wakePipe, "", 1);
  errno = saved;
}

} // namespace

struct RunWatcher::State {
  std::size_t window = 0;
  std::vector<WatchedRun*> watched;
  Descriptor wakeRead;
  Descriptor wakeWrite;
  // The caller learns of the signal once; after that only ends count.
  bool interruptReported = false;
  int exitRetry = FIRST_EXIT_RETRY_MILLISECONDS;
  // The handlers this watcher installed.
  std::vector<SignalHandlerScope> handlers;
  char scratch[WATCH_READ_SIZE];
};

RunWatcher::RunWatcher(std::size_t window) : state_(std::make_unique<State>()) {
  state_->window = window;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw pipeFailure(errno);
  // Open while the blocks are written: started without standard input and
  // output, the tool would write them into this pipe.
  state_->wakeRead = Descriptor(aboveStandardStreams(fds[0]));
  if (state_->wakeRead.get() < 0) {
    const int error = errno;
    ::close(fds[1]);
    throw pipeFailure(error);
  }
  state_->wakeWrite = Descriptor(aboveStandardStreams(fds[1]));
  if (state_->wakeWrite.get() < 0)
    throw pipeFailure(errno);
  caughtSignal = 0;
  wakePipe = state_->wakeWrite.get();
  for (const int signal : CAUGHT_SIGNALS) {
    // A tool started with a signal ignored (the interrupt for a background
    // job of a shell without job control, the hang-up under nohup) keeps
    // ignoring it, and so do its children.
    const std::optional<void (*)(int)> current = currentSignalHandler(signal);
    if (!current || *current == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : CAUGHT_SIGNALS)
      sigaddset(&action.sa_mask, other);
    // Restarted, a write to a slow standard output goes on where it was:
    // the C library would otherwise report it failed and drop its buffer.
    action.sa_flags = SA_RESTART;
    state_->handlers.emplace_back(signal, action);
  }
}

RunWatcher::~RunWatcher() {
  // Leaving early (a failure of the tool's own): children not read to the
  // end get the end of their pipe when the runs close it, and are not killed.
  if (caughtSignal != 0)
    for (SignalHandlerScope& handler : state_->handlers)
      handler.keep();
  state_->handlers.clear();
  wakePipe = -1;
}

void RunWatcher::watch(WatchedRun& run) { state_->watched.push_back(&run); }

void RunWatcher::setMode(WatchedRun& run, ReadMode mode) { run.mode = mode; }

bool RunWatcher::interrupted() const { return caughtSignal != 0; }

void RunWatcher::notWatchedFor(std::chrono::steady_clock::duration away) {
  // A held run's clock stopped already; a timed-out one is past its limit.
  for (WatchedRun* run : state_->watched)
    if (run->deadline && !run->timedOut && !run->heldSince)
      *run->deadline += away;
}

void RunWatcher::setLastWords(std::string_view bytes) {
  lastWordsSize = 0;
  const std::size_t size = std::min(bytes.size(), LAST_WORDS_SIZE);
  std::copy_n(bytes.data(), size, lastWords);
  lastWordsSize = static_cast<std::sig_atomic_t>(size);
}

namespace {

// Waited for without blocking; true once the child has been (or the wait
// failed).
bool collectExit(WatchedRun& run) {
  try {
    const std::optional<std::int32_t> status = run.child.tryWait();
    if (!status)
      return false;
    run.status = *status;
  } catch (...) {
    run.failure = std::current_exception();
  }
  return true;
}

// One read of a pipe that poll found ready; true at the run's end.
bool readReady(WatchedRun& run, std::size_t window, char* scratch) {
  try {
    // Nothing a run writes after its deadline is kept, whatever its mode.
    const ReadMode mode = run.timedOut ? ReadMode::Discard : run.mode;
    if (readWatchedOutput(run.output, mode, window, scratch,
                          [&](char* destination, std::size_t size) {
                            return run.child.read(destination, size);
                          }) != 0)
      return false;
    run.outputEnded = true;
  } catch (...) {
    run.failure = std::current_exception();
    return true;
  }
  return collectExit(run);
}

using Clock = std::chrono::steady_clock;

// The next moment a run's time limit needs the watcher: its deadline, or the
// end of its grace once its group was asked to end; none when it has no
// limit or was killed.
std::optional<Clock::time_point> nextLimitEvent(const WatchedRun& run) {
  if (!run.deadline || run.heldSince)
    return std::nullopt;
  return run.timedOut ? run.killAt : *run.deadline;
}

// A run left unread at its window is held by the tool: its clock stops
// until it is read again.
void followHold(WatchedRun& run, bool held, Clock::time_point now) {
  if (held && !run.heldSince) {
    run.heldSince = now;
  } else if (!held && run.heldSince) {
    if (run.deadline)
      *run.deadline += now - *run.heldSince;
    run.heldSince.reset();
  }
}

// At its deadline what the pipe holds is the run's, whatever its mode (as
// one at a time), and its group is asked to end; at the end of the grace
// what is left of it is killed, and from then on only the child's exit is
// awaited: whatever still holds the pipe has left the group.
void keepLimit(WatchedRun& run, Clock::time_point now) {
  const std::optional<Clock::time_point> due = nextLimitEvent(run);
  if (!due || now < *due)
    return;
  if (!run.timedOut) {
    if (!run.outputEnded && !run.failure) {
      try {
        readHeldOutput(run.output, bytesHeld(static_cast<int>(run.child.outputHandle())),
                       [&](char* destination, std::size_t size) {
                         return run.child.read(destination, size);
                       });
      } catch (...) {
        run.failure = std::current_exception();
      }
    }
    run.timedOut = true;
    run.killAt = now + KILL_GRACE;
    run.child.signalGroup(GroupSignal::Terminate);
    return;
  }
  run.child.signalGroup(GroupSignal::Kill);
  run.deadline.reset();
  run.outputEnded = true;
}

} // namespace

std::vector<WatchedRun*> RunWatcher::waitForEnded(std::optional<std::chrono::milliseconds> timeout) {
  State& state = *state_;
  const auto deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  std::vector<WatchedRun*> ended;
  std::vector<pollfd> polled;
  std::vector<WatchedRun*> polledRuns;
  for (;;) {
    if (interrupted() && !state.interruptReported) {
      state.interruptReported = true;
      break;
    }
    if (!ended.empty())
      break;
    polled.clear();
    polledRuns.clear();
    bool exitsAwaited = false;
    // The caller's timeout or the nearest limit event, whichever comes first.
    std::optional<Clock::time_point> wake;
    if (timeout)
      wake = deadline;
    const Clock::time_point looked = Clock::now();
    for (WatchedRun* run : state.watched) {
      const bool held = !run->outputEnded && !run->timedOut &&
                        run->mode == ReadMode::Window && run->output.size() >= state.window;
      followHold(*run, held, looked);
      if (run->outputEnded) {
        // Its pipe is done; only the exit is awaited.
        exitsAwaited = true;
      } else if (!held) {
        // A run at its window is left unread: its git waits on the full
        // pipe. One past its deadline is drained, so its group can end.
        polled.push_back({static_cast<int>(run->child.outputHandle()), POLLIN, 0});
        polledRuns.push_back(run);
      }
      if (const std::optional<Clock::time_point> due = nextLimitEvent(*run))
        if (!wake || *due < *wake)
          wake = due;
    }
    if (!state.interruptReported)
      polled.push_back({state.wakeRead.get(), POLLIN, 0});

    int wait = -1;
    if (wake) {
      // Rounded up: waking before the moment would only poll again.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    if (exitsAwaited && (wait < 0 || wait > state.exitRetry))
      wait = state.exitRetry;
    const int ready = ::poll(polled.data(), polled.size(), wait);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      throw enforcementFailure(runtimeErrorText(errno));
    }
    if (exitsAwaited) {
      for (WatchedRun* run : state.watched)
        if (run->outputEnded && collectExit(*run))
          ended.push_back(run);
      state.exitRetry = std::min(state.exitRetry * 2, LAST_EXIT_RETRY_MILLISECONDS);
    }
    for (std::size_t i = 0; i < polledRuns.size(); ++i) {
      WatchedRun& run = *polledRuns[i];
      if (polled[i].revents == 0)
        continue;
      if (readReady(run, state.window, state.scratch))
        ended.push_back(&run);
      else if (run.outputEnded)
        // Its exit is awaited from now on, soon at first.
        state.exitRetry = FIRST_EXIT_RETRY_MILLISECONDS;
    }
    const Clock::time_point now = Clock::now();
    for (WatchedRun* run : state.watched)
      if (std::find(ended.begin(), ended.end(), run) == ended.end())
        keepLimit(*run, now);
    if (ended.empty() && timeout && now >= deadline)
      break;
    std::erase_if(state.watched, [&](WatchedRun* run) {
      return std::find(ended.begin(), ended.end(), run) != ended.end();
    });
  }
  return ended;
}

int signalCaughtByWatcher() noexcept { return caughtSignal; }

} // namespace oxbrel
