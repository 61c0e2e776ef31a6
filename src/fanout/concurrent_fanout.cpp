// The portable half of concurrent runs: how many at once, which run
// starts when, which output is read how far, and the blocks in list order.
// The waiting itself is the platform's (run_watcher_*).
#include "fanout/concurrent_fanout.h"

#include "common/environment.h"
#include "common/error.h"
#include "common/output.h"
#include "fanout/block_writer.h"
#include "fanout/git_command.h"
#include "fanout/git_directory.h"
#include "process/run_watcher.h"
#include "terminal/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <thread>

namespace oxbrel {

unsigned chooseJobCount(unsigned processors) {
  return processors == 0 ? CHOSEN_JOBS_LIMIT : std::min(processors, CHOSEN_JOBS_LIMIT);
}

namespace {

// What every git of a concurrent run gets unless the user's environment
// says otherwise: several prompts cannot share one terminal, and the
// children have none anyway, so whatever would ask fails at once with its
// own message in its block.
struct ChildDefault {
  std::string_view name;
  std::string_view value;
};
constexpr ChildDefault CHILD_DEFAULTS[] = {
    {"GIT_TERMINAL_PROMPT", "0"},
    // The credential manager's own prompts, on the terminal or in a window.
    {"GCM_INTERACTIVE", "never"},
    // An editor would wait on the null device forever: "commit" without -m,
    // "tag -a", "merge" with an edited message fail in their block instead.
    {"GIT_EDITOR", "false"},
};
// "rebase -i" and the like take GIT_EDITOR when this is not set, so a
// user's own GIT_EDITOR keeps serving them.
constexpr std::string_view SEQUENCE_EDITOR_VARIABLE = "GIT_SEQUENCE_EDITOR";
constexpr std::size_t PENDING_RUN_OVERHEAD = 4096;

// How many entries may wait for their repository while later ones start.
constexpr std::size_t WAITING_AHEAD = 64;

// A project from the list whose block is not written yet: started, or
// waiting for its turn.
struct PendingRun {
  // Its place in the list.
  std::size_t index;
  std::string project;
  // Its directory and its repository's shared git directory, with what
  // encloses them.
  RepositoryPlace place;
  // Null while it waits (for its repository, or to be tried again).
  std::unique_ptr<WatchedRun> run;
  bool ended = false;
  // For the record: its start on the wall clock, and from then to its end;
  // whether an interrupt came before it ended.
  std::chrono::system_clock::time_point startedAt{};
  std::chrono::steady_clock::time_point since{};
  std::chrono::steady_clock::duration took{};
  bool interrupted = false;
  // Its git could not be started.
  std::exception_ptr startFailure;
};

class Scheduler {
public:
  Scheduler(const ProjectList& projects, const std::vector<std::string>& userArguments,
            unsigned jobs, const BlockLabel& label, RunRecord& record,
            const std::optional<TimeLimit>& timeLimit)
      : projects_(projects), userArguments_(userArguments), jobs_(jobs), label_(label),
        record_(record), timeLimit_(timeLimit), watcher_(UNREAD_WINDOW),
        progress_([this](std::string_view bytes) { watcher_.setLastWords(bytes); }) {}

  RunsEnd run() {
    // Looked up once, as one at a time: every project runs the same git.
    git_ = findGitCommand(userArguments_);
    // Each turn writes the blocks now complete, starts what may start, then
    // sleeps until a run ends or the progress line is due. With nothing
    // running every block is written, so the last turn was free to start
    // one: the list is done, or the run stopped.
    for (;;) {
      writeEndedBlocks();
      startRuns();
      if (running_ == 0) {
        // A start that failed just now may be the next block's place.
        writeEndedBlocks();
        break;
      }
      showProgress();
      waitForEnds();
    }
    progress_.erase();
    return finish();
  }

private:
  static bool started(const PendingRun& pending) { return pending.run != nullptr; }
  static bool waiting(const PendingRun& pending) {
    return !pending.run && !pending.startFailure;
  }

  // Nothing more starts after a failure or an interrupt.
  bool startsStopped() const { return failure_.has_value() || watcher_.interrupted(); }

  void showProgress() {
    if (progress_.due() && !pending_.empty())
      progress_.show(finished_, projects_.size(), pending_.front().project);
  }

  // Until some run ends or, on a terminal, the next redraw is due.
  void waitForEnds() {
    std::optional<std::chrono::milliseconds> timeout;
    if (progress_.active())
      timeout = PROGRESS_INTERVAL;
    collectEnded(timeout);
  }

  void collectEnded(std::optional<std::chrono::milliseconds> timeout) {
    for (WatchedRun* ended : watcher_.waitForEnded(timeout))
      markEnded(*ended);
  }

  // The failure is raised, or the interrupt told, once every started run
  // has ended.
  RunsEnd finish() {
    if (failure_) {
      // Every run still pending has ended; its block is lost. An entry that
      // never started has no block to lose; the run that failed is named
      // already, by the failure's own further line.
      for (const PendingRun& pending : pending_)
        if (started(pending) && pending.run.get() != failedRun_)
          failure_->addFollowing(pending.project);
      throw *failure_;
    }
    if (watcher_.interrupted()) {
      std::fflush(stdout);
      return RunsEnd::Interrupted;
    }
    return RunsEnd::Completed;
  }

  // The first failure ends the run; project names where it happened, run
  // (if it started) what failed.
  void fail(std::exception_ptr failure, const std::string& project,
            const WatchedRun* run = nullptr) {
    if (failure_)
      return;
    failure_ = asError(failure);
    failure_->addFollowing(runFailurePlace(project));
    failedRun_ = run;
  }

  // Whether the entry at index must wait: a run not yet ended works in the
  // same directory, in another worktree of the same repository, or in a
  // repository inside or around this one (a superproject's fetch goes on in
  // its submodules: git's locks there would make one of them fail), or an
  // earlier such entry still waits (they take their turns in list order).
  bool mustWait(std::size_t index) const {
    const PendingRun& next = pending_[index];
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const PendingRun& other = pending_[i];
      const bool holds = (started(other) && !other.ended) || (i < index && waiting(other));
      if (i != index && holds &&
          (other.project == next.project || mayMeet(other.place, next.place)))
        return true;
    }
    return false;
  }

  static PendingRun makeEntry(std::size_t index, const std::string& project) {
    return PendingRun{index, project, repositoryPlace(project), nullptr, false, {}, {}, {},
                      false, nullptr};
  }

  // From this thread only, so no child can inherit a pipe end meant for
  // another. Between starts, runs that ended meanwhile are collected and
  // their blocks written: a burst of starts takes a while (a process start
  // costs milliseconds on some systems), and an ended run holds its
  // process, its pipe and its block until then.
  void startRuns() {
    while (startNext()) {
      collectEnded(std::chrono::milliseconds(0));
      writeEndedBlocks();
    }
  }

  // Starts the earliest entry free to start; false when there is none.
  bool startNext() {
    if (startsStopped() || shortage_ || running_ >= jobs_)
      return false;
    // Entries waiting for their repository come first: they are earlier in
    // the list. Nothing after a start that failed would have run one at a
    // time.
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].startFailure)
        return false;
      if (waiting(pending_[i]) && !mustWait(i))
        return start(i);
    }
    // Runs that ended but wait for an earlier one hold their output; past
    // one window of it, no new entry starts until blocks are written, so
    // memory stays within the front run's output and jobs windows. A waiting
    // entry is exempt: the blocks held may be waiting for it.
    while (!noMoreEntries_ && next_ < projects_.size() && heldBytes_ < UNREAD_WINDOW &&
           waitingCount() < WAITING_AHEAD) {
      pending_.push_back(makeEntry(next_, projects_[next_]));
      ++next_;
      if (!mustWait(pending_.size() - 1))
        return start(pending_.size() - 1);
    }
    return false;
  }

  std::size_t waitingCount() const {
    return static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(), waiting));
  }

  bool start(std::size_t index) {
    PendingRun& entry = pending_[index];
    // A limited run is counted from its own start.
    const auto started = std::chrono::steady_clock::now();
    const auto startedAt = std::chrono::system_clock::now();
    try {
      auto run = std::make_unique<WatchedRun>(CapturedChild(
          git_.program, git_.commandVector, entry.project, ChildAttachment::Detached));
      // The earliest unfinished run is read to its end, as one at a time.
      run->mode = index == 0 ? ReadMode::Unlimited : ReadMode::Window;
      if (timeLimit_)
        run->deadline = started + timeLimit_->duration;
      // A watcher that cannot take the run (no reader thread on Windows)
      // fails its start: the child started is left without a reader, and
      // cannot be started again.
      watcher_.watch(*run);
      entry.run = std::move(run);
      entry.startedAt = startedAt;
      entry.since = started;
    } catch (const StartShortage&) {
      // Descriptors, processes or memory ran out: a run that ends gives
      // some back, and the start is tried again then. With none going it is
      // the failure it is one at a time.
      if (running_ > 0) {
        shortage_ = true;
        return false;
      }
      return startFailed(entry);
    } catch (...) {
      return startFailed(entry);
    }
    ++running_;
    return true;
  }

  // Raised when its turn to be written comes, so every block before it goes
  // out first, as one at a time; nothing after it starts.
  bool startFailed(PendingRun& entry) {
    entry.startFailure = std::current_exception();
    noMoreEntries_ = true;
    return false;
  }

  void markEnded(WatchedRun& run) {
    --running_;
    ++finished_;
    shortage_ = false;
    if (run.timedOut && !run.failure)
      markTimedOut(run.status, run.output, timeLimit_->text);
    // Every watched run is pending until its block is written.
    const auto pending = std::find_if(pending_.begin(), pending_.end(),
        [&](const PendingRun& entry) { return entry.run.get() == &run; });
    pending->ended = true;
    pending->took = std::chrono::steady_clock::now() - pending->since;
    pending->interrupted = watcher_.interrupted();
    heldBytes_ += heldBy(*pending);
    if (run.failure)
      fail(run.failure, pending->project, &run);
  }

  // Each block goes out as soon as it and every block before it are complete.
  void writeEndedBlocks() {
    while (!blocksStopped_ && !pending_.empty()) {
      PendingRun& front = pending_.front();
      if (front.startFailure) {
        fail(front.startFailure, front.project);
        pending_.pop_front();
        stopBlocks();
        return;
      }
      if (!front.ended)
        return;
      if (front.run->failure) {
        // Its output is incomplete, and nothing after it may come first.
        stopBlocks();
        return;
      }
      progress_.erase();
      try {
        const auto writing = std::chrono::steady_clock::now();
        writeBlock(label_, front.project, front.run->status, front.run->output.view());
        // Out of the buffer before the block counts as written, so a
        // failure report names every block that did not reach the output.
        pushStandardOutput();
        // A slow reader held the tool here, not the runs going on: that
        // time is not theirs to lose to a time limit.
        watcher_.notWatchedFor(std::chrono::steady_clock::now() - writing);
        record_.written(RunOutcome{front.index, front.run->status != 0,
                                   resultOf(front.run->status, front.run->timedOut,
                                            front.interrupted),
                                   front.run->status, 1, front.startedAt, front.took});
      } catch (...) {
        // A failed write is the output's, not the project's.
        if (!failure_)
          failure_ = asError(std::current_exception());
        stopBlocks();
        return;
      }
      heldBytes_ -= heldBy(front);
      pending_.pop_front();
      if (!pending_.empty() && started(pending_.front()) && !pending_.front().ended)
        watcher_.setMode(*pending_.front().run, ReadMode::Unlimited);
    }
  }

  // No block will be written any more, so no output is needed: the runs
  // still going are read to their end and left to finish.
  void stopBlocks() {
    blocksStopped_ = true;
    for (PendingRun& pending : pending_)
      if (started(pending) && !pending.ended)
        watcher_.setMode(*pending.run, ReadMode::Discard);
  }

  // What an ended run waiting for its turn holds: its output and about the
  // smallest buffer with the bookkeeping around it.
  static std::size_t heldBy(const PendingRun& pending) {
    return started(pending) && pending.ended ? pending.run->output.size() + PENDING_RUN_OVERHEAD
                                             : 0;
  }

  const ProjectList& projects_;
  const std::vector<std::string>& userArguments_;
  const unsigned jobs_;
  const BlockLabel label_;
  RunRecord& record_;
  const std::optional<TimeLimit> timeLimit_;
  GitCommand git_;
  // In list order: started runs, and entries waiting for their repository
  // or to be tried again. Before the watcher: the watcher goes first and
  // never outlives a run.
  std::deque<PendingRun> pending_;
  RunWatcher watcher_;
  ProgressLine progress_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t finished_ = 0;
  std::size_t heldBytes_ = 0;
  // A start failed for want of resources; tried again once a run has ended.
  bool shortage_ = false;
  // A start failed: no later entry starts.
  bool noMoreEntries_ = false;
  // No block is written any more: the front run failed, or writing did.
  // After any other failure, and after an interrupt, the blocks of the runs
  // already started still go out in order; only starts stop.
  bool blocksStopped_ = false;
  std::optional<Error> failure_;
  const WatchedRun* failedRun_ = nullptr;
};

} // namespace

RunsEnd runConcurrently(const ProjectList& projects, const std::vector<std::string>& userArguments,
                        unsigned jobs, const BlockLabel& label, RunRecord& record,
                        const std::optional<TimeLimit>& timeLimit) {
  // No project, no git needed: a run over nothing prints nothing.
  if (projects.empty())
    return RunsEnd::Completed;
  if (!lookupEnvironmentVariable(std::string(SEQUENCE_EDITOR_VARIABLE)) &&
      !lookupEnvironmentVariable("GIT_EDITOR"))
    setEnvironmentVariable(std::string(SEQUENCE_EDITOR_VARIABLE), "false");
  for (const ChildDefault& variable : CHILD_DEFAULTS)
    if (!lookupEnvironmentVariable(std::string(variable.name)))
      setEnvironmentVariable(std::string(variable.name), std::string(variable.value));
  return Scheduler(projects, userArguments, jobs, label, record, timeLimit).run();
}

} // namespace oxbrel
