// POSIX: one thread polls the running children's pipes, reads what the
// scheduler allows, and at a pipe's end of data waits for its child without
// blocking: a child whose output ended but that has not exited wakes the
// poll at its exit where the system tells of it (exit_notice.h), and is
// otherwise asked again after 1 ms, then at doubling intervals up to 32 ms,
// while the others go on. A caught signal reaches the poll through a pipe of its own.
#include "process/run_watcher.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/posix.h"
#include "process/child_tree.h"
#include "process/exit_notice.h"
#include "process/pipe_capacity.h"
#include "process/signal_catch.h"
#include "process/time_limit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unordered_map>

namespace oxbrel {
namespace {

// How soon a child whose output ended is asked again whether it has
// exited: most exit within a millisecond of closing their output; one that
// runs on (a daemonising hook) costs a wake-up every 32 ms at most.
constexpr int FIRST_EXIT_RETRY_MILLISECONDS = 1;
constexpr int LAST_EXIT_RETRY_MILLISECONDS = 32;

} // namespace

using Clock = std::chrono::steady_clock;

struct RunWatcher::State {
  std::size_t window = 0;
  std::vector<WatchedRun*> watched;
  SignalCatch signals;
  // The caller learns of the signal once; after that only ends count.
  bool interruptReported = false;
  int exitRetry = FIRST_EXIT_RETRY_MILLISECONDS;
  char scratch[WATCH_READ_SIZE];
  // One round of the wait: the pipes polled (the wake pipe last, while the
  // interrupt is still to be reported), the runs they belong to, and
  // whether some run's exit is awaited.
  std::vector<pollfd> polled;
  std::vector<WatchedRun*> polledRuns;
  bool exitsAwaited = false;
  // Whether some awaited exit has no notice: it is asked for again.
  bool exitsAskedAgain = false;
  // Of each run whose output ended before its child exited, where the
  // system gives one.
  std::unordered_map<const WatchedRun*, Descriptor> exitNotices;
  // Of each run: what its git started, wherever it went (made as the run is
  // watched, gone once it is handed back), for its limit and for a caught
  // signal.
  std::unordered_map<const WatchedRun*, std::unique_ptr<ChildTree>> trees;
  // Made by prepareLimits, with no child of its own: the tool adopts while
  // it is there, also between a child's start and its watch().
  std::unique_ptr<ChildTree> adoption;

  // The steps of waitForEnded, one round after another.
  bool interruptToReport();
  int lookAtRuns(std::optional<Clock::time_point> callerWake);
  bool poll(int wait);
  void collectExits(std::vector<WatchedRun*>& ended);
  void readPolled(std::vector<WatchedRun*>& ended);
  void keepLimits(const std::vector<WatchedRun*>& ended, Clock::time_point now);
  void forget(const std::vector<WatchedRun*>& ended);
};

RunWatcher::RunWatcher(std::size_t window) : state_(std::make_unique<State>()) {
  state_->window = window;
}

// Leaving early (a failure of the tool's own): children not read to the end
// get the end of their pipe when the runs close it, and are not killed.
RunWatcher::~RunWatcher() = default;

void RunWatcher::prepareLimits() {
  if (!state_->adoption)
    state_->adoption = std::make_unique<ChildTree>();
}

void RunWatcher::watch(WatchedRun& run) {
  auto tree = std::make_unique<ChildTree>();
  tree->started(static_cast<pid_t>(run.child.processHandle()));
  state_->trees.emplace(&run, std::move(tree));
  state_->watched.push_back(&run);
}

void RunWatcher::setMode(WatchedRun& run, ReadMode mode) { run.mode = mode; }

// The reading is this thread's: what is read is the caller's already.
void RunWatcher::passOnStreamed(WatchedRun& run, const OutputSink& sink) {
  if (run.output.empty())
    return;
  // Taken out first: what the sink writes may raise.
  const HeldOutput held = std::move(run.output);
  held.readBack([&](std::string_view part, bool) { sink(part); });
}

namespace {

bool streamHeld(const std::vector<WatchedRun*>& watched) {
  return std::any_of(watched.begin(), watched.end(), [](const WatchedRun* run) {
    return run->mode == ReadMode::Stream && !run->output.empty();
  });
}

} // namespace

bool RunWatcher::interrupted() const { return caughtSignal() != 0; }

void RunWatcher::notWatchedFor(std::chrono::steady_clock::duration away) {
  for (WatchedRun* run : state_->watched)
    if (run->clock)
      run->clock->notWatchedFor(away);
}

void RunWatcher::setLastWords(std::string_view bytes) { oxbrel::setLastWords(bytes); }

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
    const ReadMode mode = run.pastDeadline() ? ReadMode::Discard : run.mode;
    const std::size_t got = readWatchedOutput(run.output, mode, window, scratch,
                                              [&](char* destination, std::size_t size) {
                                                return run.child.read(destination, size);
                                              });
    // A run read to its end that fills a read writes fast: with a pipe of
    // the default size it would wait on the full pipe after every read.
    // One such run at a time, so the wide pipes stay few.
    if (got == WATCH_READ_SIZE && (mode == ReadMode::Unlimited || mode == ReadMode::Stream) &&
        !run.pipeWidened) {
      widenPipe(static_cast<int>(run.child.outputHandle()));
      run.pipeWidened = true;
    }
    if (got != 0)
      return false;
    run.outputEnded = true;
  } catch (...) {
    run.failure = std::current_exception();
    return true;
  }
  return collectExit(run);
}

// Sends the signal to the run's tree, where it has one (a limited run);
// returns how many of the tree's are left.
std::size_t signalTree(WatchedRun& run, ChildTree* tree, int signalNumber) {
  const pid_t root = static_cast<pid_t>(run.child.processHandle());
  return tree ? tree->signal(root, signalNumber) : 0;
}

// At its deadline what the pipe holds is the run's, whatever its mode (as
// one at a time), and its tree is asked to end (continued too, so that a
// stopped process acts on it); a git that had exited by then keeps its
// result. At the end of the grace what is left of it is killed, and from
// then on only the child's exit is awaited: whatever still holds the pipe
// has left the tree's reach.
void keepLimit(WatchedRun& run, ChildTree* tree, Clock::time_point now) {
  if (!run.clock)
    return;
  switch (run.clock->due(now)) {
  case LimitStep::None:
    return;
  case LimitStep::Terminate:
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
    try {
      run.exitedInTime = run.child.hasExited();
    } catch (...) {
      run.failure = std::current_exception();
    }
    run.clock->terminated(now, KILL_GRACE);
    run.child.signalGroup(GroupSignal::Terminate);
    signalTree(run, tree, SIGTERM);
    signalTree(run, tree, SIGCONT);
    return;
  case LimitStep::Kill:
    run.child.signalGroup(GroupSignal::Kill);
    // Until nothing of the tree is left (KILL_ROUNDS at most), as one at a time: a process may
    // start another until it is killed. Each such round is short: SIGKILL
    // ends a process within a scheduler's turn.
    const Clock::time_point roundsEnd = Clock::now() + KILL_ROUNDS;
    for (auto pause = std::chrono::milliseconds(1);
         signalTree(run, tree, SIGKILL) != 0 && Clock::now() < roundsEnd;
         pause = std::min(pause * 2, std::chrono::milliseconds(32)))
      ::poll(nullptr, 0, static_cast<int>(pause.count()));
    if (tree)
      tree->reapAdopted(static_cast<pid_t>(run.child.processHandle()));
    run.clock->killed();
    run.outputEnded = true;
    return;
  }
}

} // namespace

// The caller learns of the interrupt once, first of all; after that only
// ends count.
bool RunWatcher::State::interruptToReport() {
  if (caughtSignal() == 0 || interruptReported)
    return false;
  interruptReported = true;
  // The handler reached each git's own group; what left it (a session of
  // its own, a daemon) and may hold the output gets the signal now, as the
  // one relay rule says for a git that leads its group.
  const Clock::time_point now = Clock::now();
  for (const auto& [run, tree] : trees)
    TreeRelay(*tree, static_cast<pid_t>(run->child.processHandle()), true).relay(now);
  return true;
}

// Sets up the round's poll: a run at its window is left unread (its git
// waits on the full pipe) and its clock stopped; one past its deadline is
// drained, so its group can end; one whose pipe is done only has its exit
// awaited, through its exit notice when it has one. Returns the poll's timeout: the caller's or the
// nearest limit step, whichever comes first, and no later than the next exit retry while an exit
// without a notice is awaited; -1: none.
int RunWatcher::State::lookAtRuns(std::optional<Clock::time_point> callerWake) {
  polled.clear();
  polledRuns.clear();
  exitsAwaited = false;
  exitsAskedAgain = false;
  std::optional<Clock::time_point> wake = callerWake;
  const Clock::time_point looked = Clock::now();
  for (WatchedRun* run : watched) {
    // A streamed run's read waits for the caller, as a run at its window.
    const bool held = !run->outputEnded && !run->pastDeadline() &&
                      ((run->mode == ReadMode::Window && run->output.size() >= window) ||
                       (run->mode == ReadMode::Stream && !run->output.empty()));
    if (run->outputEnded) {
      exitsAwaited = true;
      if (exitNotices.find(run) == exitNotices.end())
        exitsAskedAgain = true;
    } else if (!held) {
      polled.push_back({static_cast<int>(run->child.outputHandle()), POLLIN, 0});
      polledRuns.push_back(run);
    }
    if (run->clock) {
      run->clock->setHeld(held, looked);
      if (const std::optional<Clock::time_point> due = run->clock->nextStep())
        if (!wake || *due < *wake)
          wake = due;
    }
  }
  // After the pipes, which polledRuns matches one for one.
  for (const auto& [run, notice] : exitNotices)
    polled.push_back({notice.get(), POLLIN, 0});
  if (!interruptReported)
    polled.push_back({signalWakeDescriptor(), POLLIN, 0});
  int wait = -1;
  if (wake)
    wait = static_cast<int>(millisecondsUntil(*wake, Clock::now()).count());
  if (exitsAskedAgain && (wait < 0 || wait > exitRetry))
    wait = exitRetry;
  return wait;
}

// False when a signal cut the poll short: the round is set up again.
bool RunWatcher::State::poll(int wait) {
  if (::poll(polled.data(), polled.size(), wait) >= 0)
    return true;
  if (errno == EINTR)
    return false;
  throw enforcementFailure(runtimeErrorText(errno));
}

// Each run whose pipe is done is asked whether its child has exited, less
// often the longer none has.
void RunWatcher::State::collectExits(std::vector<WatchedRun*>& ended) {
  if (!exitsAwaited)
    return;
  for (WatchedRun* run : watched)
    if (run->outputEnded && collectExit(*run))
      ended.push_back(run);
  exitRetry = std::min(exitRetry * 2, LAST_EXIT_RETRY_MILLISECONDS);
}

void RunWatcher::State::readPolled(std::vector<WatchedRun*>& ended) {
  for (std::size_t i = 0; i < polledRuns.size(); ++i) {
    WatchedRun& run = *polledRuns[i];
    if (polled[i].revents == 0)
      continue;
    if (readReady(run, window, scratch)) {
      ended.push_back(&run);
    } else if (run.outputEnded) {
      // Its exit is awaited from now on: told of it, or asked again soon.
      exitRetry = FIRST_EXIT_RETRY_MILLISECONDS;
      if (Descriptor notice = exitNotice(static_cast<pid_t>(run.child.processHandle()));
          notice.get() >= 0)
        exitNotices.emplace(&run, std::move(notice));
    }
  }
}

// The limit step due now, for every run still going.
void RunWatcher::State::keepLimits(const std::vector<WatchedRun*>& ended, Clock::time_point now) {
  for (WatchedRun* run : watched)
    if (std::find(ended.begin(), ended.end(), run) == ended.end()) {
      const auto tree = trees.find(run);
      keepLimit(*run, tree == trees.end() ? nullptr : tree->second.get(), now);
    }
}

void RunWatcher::State::forget(const std::vector<WatchedRun*>& ended) {
  for (const WatchedRun* run : ended) {
    exitNotices.erase(run);
    // Its git was waited for: what the tree adopted and has ended is
    // reaped, and what runs on is left alone from now on.
    trees.erase(run);
  }
  std::erase_if(watched, [&](WatchedRun* run) {
    return std::find(ended.begin(), ended.end(), run) != ended.end();
  });
}

// Round after round until a run ends, the interrupt comes, or the caller's
// timeout passes.
std::vector<WatchedRun*> RunWatcher::waitForEnded(
    std::optional<std::chrono::milliseconds> timeout) {
  State& state = *state_;
  std::optional<Clock::time_point> callerWake;
  if (timeout)
    callerWake = Clock::now() + *timeout;
  std::vector<WatchedRun*> ended;
  while (!state.interruptToReport() && ended.empty() && !streamHeld(state.watched)) {
    if (!state.poll(state.lookAtRuns(callerWake)))
      continue;
    state.collectExits(ended);
    state.readPolled(ended);
    const Clock::time_point now = Clock::now();
    state.keepLimits(ended, now);
    if (ended.empty() && callerWake && now >= *callerWake)
      break;
    state.forget(ended);
    if (streamHeld(state.watched))
      break;
  }
  return ended;
}

} // namespace oxbrel
