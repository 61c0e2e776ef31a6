// The portable half of concurrent runs: how many at once, and the engine
// that starts the runs, reads each as far as the plan (run_plan) allows and
// writes the blocks in list order. The waiting itself is the platform's
// (run_watcher_*).
#include "fanout/concurrent_fanout.h"

#include "common/error.h"
#include "common/output.h"
#include "fanout/block_writer.h"
#include "fanout/git_command.h"
#include "fanout/git_directory.h"
#include "fanout/project_look.h"
#include "fanout/retry.h"
#include "fanout/run_plan.h"
#include "process/run_watcher.h"
#include "terminal/progress_line.h"

#include <algorithm>
#include <deque>
#include <thread>

namespace oxbrel {

unsigned chooseJobCount(unsigned processors) {
  return processors == 0 ? CHOSEN_JOBS_LIMIT : std::min(processors, CHOSEN_JOBS_LIMIT);
}

namespace {

// A project from the list whose block is not written yet: started, or
// waiting for its turn; what the plan knows of it is the plan's.
struct PendingRun {
  // Its place in the list.
  std::size_t index;
  std::string project;
  // Its directory and its repository's shared git directory, with what
  // encloses them.
  RepositoryPlace place;
  // Null while it waits for its repository; while it waits to be tried
  // again, its last attempt.
  std::unique_ptr<WatchedRun> run;
  // For the record: its first start on the wall clock, and from then to its
  // last end; how often it started; whether an interrupt came before it
  // ended.
  std::chrono::system_clock::time_point startedAt{};
  std::chrono::steady_clock::time_point since{};
  std::chrono::steady_clock::duration took{};
  unsigned attempts = 0;
  bool interrupted = false;
  // Its git could not be started.
  std::exception_ptr startFailure;
  // With conditions: where its look is. An entry passed over, or stopped
  // between its look and its git, has no block.
  enum class Look : unsigned char { None, Looking, PassedOver, Stopped };
  Look look = Look::None;
  // While a retry looks, the attempt before it, which stands if the retry
  // does not run.
  std::unique_ptr<WatchedRun> lastAttempt;
};

// The engine: it starts and watches the runs, draws the progress line and
// writes the blocks; which entry starts, waits or is written when, the plan
// says.
class Scheduler {
public:
  Scheduler(const ProjectList& projects, const std::vector<std::string>& userArguments,
            unsigned jobs, const BlockLabel& label, const EnvironmentChanges& environment,
            RunRecord& record, const std::optional<TimeLimit>& timeLimit,
            const FailureRules& rules, const Conditions& only)
      : projects_(projects), userArguments_(userArguments), label_(label),
        environment_(environment), record_(record), timeLimit_(timeLimit), rules_(rules),
        only_(only),
        plan_(projects.size(), jobs,
              [this](std::size_t one, std::size_t other) { return meet(one, other); },
              UNREAD_WINDOW, WAITING_AHEAD, rules.halt),
        watcher_(UNREAD_WINDOW),
        progress_([this](std::string_view bytes) { watcher_.setLastWords(bytes); }) {}

  RunsEnd run() {
    // Looked up once, as one at a time: every project runs the same git.
    git_ = findGitCommand(userArguments_);
    look_ = lookCommand(git_);
    childEnvironment_ = ChildEnvironment(environment_);
    // Each turn writes the blocks now complete, starts what may start, then
    // sleeps until a run ends, a retry is due or the progress line is. With
    // nothing running and no retry to come every block is written, so the
    // last turn was free to start one: the list is done, or the run
    // stopped.
    for (;;) {
      writeEndedBlocks();
      startRuns();
      if (plan_.running() == 0 && !plan_.nextRetry()) {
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
  PendingRun& entry(std::size_t index) { return pending_[index - pending_.front().index]; }

  // The same directory by its text, or repositories that may meet.
  bool meet(std::size_t one, std::size_t other) {
    const PendingRun& first = entry(one);
    const PendingRun& second = entry(other);
    return first.project == second.project || mayMeet(first.place, second.place);
  }

  void showProgress() {
    if (progress_.due() && !pending_.empty())
      progress_.show(finished_, projects_.size(), pending_.front().project);
  }

  // Until some run ends, the next retry is due or, on a terminal, the next
  // redraw is.
  void waitForEnds() {
    std::optional<std::chrono::milliseconds> timeout;
    if (progress_.active())
      timeout = PROGRESS_INTERVAL;
    if (const std::optional<RunPlan::TimePoint> retry = plan_.nextRetry()) {
      const std::chrono::milliseconds untilRetry =
          millisecondsUntil(*retry, std::chrono::steady_clock::now());
      if (!timeout || untilRetry < *timeout)
        timeout = untilRetry;
    }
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
      for (const std::size_t index : plan_.startedNotWritten())
        if (entry(index).run.get() != failedRun_)
          failure_->addFollowing(entry(index).project);
      throw *failure_;
    }
    if (watcher_.interrupted()) {
      pushStandardOutputQuietly();
      return RunsEnd::Interrupted;
    }
    return RunsEnd::Completed;
  }

  // The first failure ends the run; project names where it happened, run
  // (if it started) what failed.
  void fail(std::exception_ptr failure, const std::string& project,
            const WatchedRun* run = nullptr) {
    plan_.stopStarts();
    if (failure_)
      return;
    failure_ = asError(failure);
    failure_->addFollowing(runFailurePlace(project));
    failedRun_ = run;
  }

  PendingRun makeEntry(std::size_t index, const std::string& project) {
    return PendingRun{index, project, repositoryPlace(project, knownDirectories_), nullptr, {}, {},
                      {}, 0, false, nullptr, PendingRun::Look::None, nullptr};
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

  // Starts the entry the plan names; false when there is none.
  bool startNext() {
    // Nothing more starts after an interrupt.
    if (watcher_.interrupted())
      plan_.stopStarts();
    StartStep step = plan_.nextStart(std::chrono::steady_clock::now());
    while (step.kind == StartStep::Kind::Join) {
      pending_.push_back(makeEntry(step.index, projects_[step.index]));
      step = plan_.join();
    }
    return step.kind == StartStep::Kind::Start && start(step.index);
  }

  bool start(std::size_t index) {
    PendingRun& entry = this->entry(index);
    // A limited run is counted from its own start.
    const auto started = std::chrono::steady_clock::now();
    const auto startedAt = std::chrono::system_clock::now();
    // With conditions every attempt looks first, in the slot its git takes.
    const bool looks = !only_.empty();
    const GitCommand& command = looks ? look_ : git_;
    try {
      auto run = std::make_unique<WatchedRun>(CapturedChild(
          command.program, command.commandVector, entry.project, ChildAttachment::Detached,
          childEnvironment_));
      run->mode = plan_.readsToEnd(index) ? ReadMode::Unlimited : ReadMode::Window;
      if (timeLimit_)
        run->clock = RunClock(started, timeLimit_->duration);
      // A watcher that cannot take the run (no reader thread on Windows)
      // fails its start: the child started is left without a reader, and
      // cannot be started again.
      watcher_.watch(*run);
      if (looks) {
        entry.lastAttempt = std::move(entry.run);
        entry.look = PendingRun::Look::Looking;
      }
      entry.run = std::move(run);
      // The record counts from the first attempt.
      if (entry.attempts++ == 0) {
        entry.startedAt = startedAt;
        entry.since = started;
      }
    } catch (const StartShortage&) {
      if (!plan_.shortage(index))
        entry.startFailure = std::current_exception();
      return false;
    } catch (...) {
      // Raised when its turn to be written comes, so every block before it
      // goes out first, as one at a time; nothing after it starts.
      entry.startFailure = std::current_exception();
      plan_.startFailed(index);
      return false;
    }
    plan_.started(index);
    return true;
  }

  void markEnded(WatchedRun& run) {
    // Every watched run is pending until its block is written.
    const auto pending = std::find_if(pending_.begin(), pending_.end(),
        [&](const PendingRun& entry) { return entry.run.get() == &run; });
    const auto now = std::chrono::steady_clock::now();
    pending->took = now - pending->since;
    pending->interrupted = watcher_.interrupted();
    if (pending->look == PendingRun::Look::Looking && !run.failure && afterLook(*pending, run))
      return;
    // A timed-out attempt failed too; one that got the interrupt is not
    // tried again.
    const bool gitFailed = !run.failure && (run.status != 0 || run.timedOut());
    if (gitFailed && pending->attempts <= rules_.retries && !pending->interrupted) {
      const std::chrono::seconds pause = retryPause(pending->attempts);
      if (plan_.retry(pending->index, run.output.size(),
                      now + withJitter(pause, jitterShare()))) {
        // Above the progress line, which the next turn draws again.
        progress_.erase();
        announceRetry(pending->project, pause, pending->attempts + 1, rules_.retries + 1);
        return;
      }
    } else {
      plan_.ended(pending->index, run.output.size(), run.failure != nullptr);
    }
    ++finished_;
    if (gitFailed)
      plan_.failedForGood();
    if (run.failure)
      fail(run.failure, pending->project, &run);
  }

  // Its look ended without failing: its git starts in the look's slot, or it
  // is done without a block. False when the look failed: that is the
  // attempt's failure, its output the block.
  bool afterLook(PendingRun& entry, WatchedRun& look) {
    entry.look = PendingRun::Look::None;
    const LookVerdict verdict =
        judgeLook(only_, look.status, look.output.view(), look.timedOut());
    if (verdict == LookVerdict::Failed) {
      entry.lastAttempt.reset();
      return false;
    }
    // Nothing new starts after an interrupt or a failure of the tool; a
    // halt lets the runs going, looks included, finish.
    if (verdict == LookVerdict::Runs && !watcher_.interrupted() && !failure_) {
      startAfterLook(entry, look);
      return true;
    }
    // The look was no attempt.
    --entry.attempts;
    ++finished_;
    if (entry.lastAttempt) {
      // A retry that does not run: the attempt before it stands, failed.
      entry.run = std::move(entry.lastAttempt);
      plan_.ended(entry.index, entry.run->output.size(), false);
      plan_.failedForGood();
      return true;
    }
    entry.look = verdict == LookVerdict::PassedOver ? PendingRun::Look::PassedOver
                                                    : PendingRun::Look::Stopped;
    look.output = ByteBuffer();
    plan_.ended(entry.index, 0, false);
    return true;
  }

  // The entry's git, in the slot of its look, whose time it goes on with.
  void startAfterLook(PendingRun& entry, const WatchedRun& look) {
    try {
      auto run = std::make_unique<WatchedRun>(CapturedChild(
          git_.program, git_.commandVector, entry.project, ChildAttachment::Detached,
          childEnvironment_));
      run->mode = plan_.readsToEnd(entry.index) ? ReadMode::Unlimited : ReadMode::Window;
      if (look.clock) {
        run->clock = look.clock;
        run->clock->setHeld(false, std::chrono::steady_clock::now());
      }
      watcher_.watch(*run);
      entry.lastAttempt.reset();
      entry.run = std::move(run);
    } catch (...) {
      // Its slot ends with the failure, raised when its turn comes.
      ++finished_;
      plan_.ended(entry.index, 0, true);
      fail(std::current_exception(), entry.project, entry.run.get());
    }
  }

  // Each block goes out as soon as it and every block before it are complete.
  void writeEndedBlocks() {
    for (;;) {
      const BlockStep step = plan_.nextBlock();
      switch (step.kind) {
      case BlockStep::Kind::None:
        return;
      case BlockStep::Kind::StartFailed:
        fail(pending_.front().startFailure, pending_.front().project);
        pending_.pop_front();
        discard(plan_.startFailureRaised());
        return;
      case BlockStep::Kind::RunFailed:
        discard(plan_.stopBlocks());
        return;
      case BlockStep::Kind::NotRun:
        pending_.pop_front();
        plan_.written();
        break;
      case BlockStep::Kind::Write:
        if (!writeFront())
          return;
        break;
      }
    }
  }

  // False when writing failed: no block is written any more.
  bool writeFront() {
    PendingRun& front = pending_.front();
    if (front.look != PendingRun::Look::None) {
      // Passed over: nothing shows, and nothing is left to do. Stopped
      // before its git: not run.
      if (front.look == PendingRun::Look::PassedOver)
        record_.written(passedOverOutcome(front.index));
      popFront();
      return true;
    }
    progress_.erase();
    try {
      const auto writing = std::chrono::steady_clock::now();
      WatchedRun& run = *front.run;
      // Out of the buffer before the block counts as written, so a failure
      // report names every block that did not reach the output.
      writeFinishedRun(label_,
                       FinishedRun{front.index, front.project, run.status, run.output,
                                   run.timedOut(), front.interrupted, front.startedAt, front.took,
                                   front.attempts},
                       timeLimitText(), &record_);
      // A slow reader held the tool here, not the runs going on: that
      // time is not theirs to lose to a time limit.
      watcher_.notWatchedFor(std::chrono::steady_clock::now() - writing);
    } catch (...) {
      // A failed write is the output's, not the project's.
      plan_.stopStarts();
      if (!failure_)
        failure_ = asError(std::current_exception());
      discard(plan_.stopBlocks());
      return false;
    }
    popFront();
    return true;
  }

  // The front block is done; the next one's run is read to its end.
  void popFront() {
    pending_.pop_front();
    if (const std::optional<std::size_t> next = plan_.written())
      watcher_.setMode(*entry(*next).run, ReadMode::Unlimited);
  }

  std::string_view timeLimitText() const {
    return timeLimit_ ? std::string_view(timeLimit_->text) : std::string_view();
  }

  // No block will be written any more, so no output is needed: the runs
  // still going are read to their end and left to finish.
  void discard(const std::vector<std::size_t>& going) {
    for (const std::size_t index : going)
      watcher_.setMode(*entry(index).run, ReadMode::Discard);
  }

  const ProjectList& projects_;
  const std::vector<std::string>& userArguments_;
  const BlockLabel label_;
  // Made once, with the git lookup: every run gets the same.
  ChildEnvironment childEnvironment_;
  const EnvironmentChanges& environment_;
  RunRecord& record_;
  const std::optional<TimeLimit> timeLimit_;
  const FailureRules rules_;
  const Conditions only_;
  GitCommand git_;
  GitCommand look_;
  RunPlan plan_;
  // In list order, the entries the plan has pending. Before the watcher:
  // the watcher goes first and never outlives a run.
  std::deque<PendingRun> pending_;
  // The directories above the entries, looked at once for the whole list.
  KnownDirectories knownDirectories_;
  RunWatcher watcher_;
  ProgressLine progress_;
  std::size_t finished_ = 0;
  std::optional<Error> failure_;
  const WatchedRun* failedRun_ = nullptr;
};

} // namespace

RunsEnd runConcurrently(const ProjectList& projects, const std::vector<std::string>& userArguments,
                        unsigned jobs, const BlockLabel& label,
                        const EnvironmentChanges& environment, RunRecord& record,
                        const std::optional<TimeLimit>& timeLimit, const FailureRules& rules,
                        const Conditions& only) {
  // No project, no git needed: a run over nothing prints nothing.
  if (projects.empty())
    return RunsEnd::Completed;
  return Scheduler(projects, userArguments, jobs, label, environment, record, timeLimit, rules,
                   only)
      .run();
}

} // namespace oxbrel
