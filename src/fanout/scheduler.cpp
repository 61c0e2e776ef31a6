// The scheduler of runs at once: the plan's steps done through a runner.
#include "fanout/scheduler.h"

#include "common/error.h"
#include "common/output.h"
#include "fanout/git_command.h"
#include "fanout/git_directory.h"
#include "fanout/run_plan.h"
#include "process/captured_child.h"
#include "process/run_clock.h"
#include "terminal/progress_line.h"

#include <string_view>

namespace oxbrel {
namespace {

// What the scheduler keeps of an entry from its joining to its block: the
// plan's payload, so it joins and leaves with the plan's entry.
struct PendingRun {
  // Its directory and its repository's shared git directory, with what
  // encloses them.
  RepositoryPlace place;
  RunAttempts attempts;
  // Its last attempt's output, once that ended.
  HeldOutput output;
  // Its git could not be started.
  std::exception_ptr startFailure;
  // Its attempt is going: started, not ended yet.
  bool going = false;
  // Where its block goes as its git writes, once it streams.
  const OutputSink* streamed = nullptr;
};

class Scheduler {
public:
  Scheduler(const ProjectList& projects, unsigned jobs, RunRunner& runner, RunsOutput& output,
            const FailureRules& rules)
      : projects_(projects), runner_(runner), output_(output), rules_(rules),
        plan_(projects.size(), jobs,
              [this](std::size_t one, std::size_t other) { return meet(one, other); },
              UNREAD_WINDOW, WAITING_AHEAD, rules.halt),
        progress_([this](std::string_view bytes) { runner_.setLastWords(bytes); }) {}

  RunsEnd run() {
    // Each turn writes the blocks now complete, starts what may start, then
    // sleeps until a run ends, a retry is due or the progress line is. With
    // nothing running and no retry to come every block is written, so the
    // last turn was free to start one: the list is done, or the run
    // stopped.
    for (;;) {
      writeEndedBlocks();
      startRuns();
      streamFront();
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
  // The same directory by its text, or repositories that may meet.
  bool meet(std::size_t one, std::size_t other) {
    return projects_[one] == projects_[other] ||
           mayMeet(plan_.payload(one).place, plan_.payload(other).place);
  }

  // Not over streamed bytes: only after a pause in them.
  void showProgress() {
    if (lastStreamed_ && runner_.now() - *lastStreamed_ < PROGRESS_INTERVAL)
      return;
    if (const std::optional<std::size_t> front = plan_.front(); front && progress_.due())
      progress_.show(finished_, projects_.size(), projects_[*front]);
  }

  // Until some run ends, the next retry is due or, on a terminal, the next
  // redraw is.
  void waitForEnds() {
    std::optional<std::chrono::milliseconds> timeout;
    if (progress_.active())
      timeout = PROGRESS_INTERVAL;
    if (const std::optional<RunRunner::Clock::time_point> retry = plan_.nextRetry()) {
      const std::chrono::milliseconds untilRetry = millisecondsUntil(*retry, runner_.now());
      if (!timeout || untilRetry < *timeout)
        timeout = untilRetry;
    }
    collectEnded(timeout);
  }

  void collectEnded(std::optional<std::chrono::milliseconds> timeout) {
    std::vector<EndedAttempt> ended = runner_.waitForEnded(timeout);
    passOnStreamed();
    for (EndedAttempt& attempt : ended)
      markEnded(attempt);
    tellCalledOff();
  }

  // The earliest entry not written, on its last allowed attempt and still
  // going, streams from now on if the output takes it, what it read so far
  // first. (An earlier attempt is not streamed: a retry replaces its bytes.)
  void streamFront() {
    const std::optional<std::size_t> front = plan_.front();
    if (!front || failure_)
      return;
    PendingRun& entry = plan_.payload(*front);
    if (entry.streamed || !entry.going || entry.attempts.count <= rules_.retries)
      return;
    entry.streamed = output_.stream(*front, projects_[*front]);
    if (!entry.streamed)
      return;
    runner_.setMode(*front, ReadMode::Stream);
    passOnStreamed();
  }

  // What the streaming entry has read goes out now; a write that fails
  // ends its git (the runner's part) and the run as any failed write.
  void passOnStreamed() {
    const std::optional<std::size_t> front = plan_.front();
    if (!front || failure_)
      return;
    PendingRun& entry = plan_.payload(*front);
    if (!entry.streamed || !entry.going)
      return;
    const auto writing = runner_.now();
    try {
      runner_.passOnStreamed(*front, [&](std::string_view bytes) {
        progress_.erase();
        (*entry.streamed)(bytes);
        lastStreamed_ = runner_.now();
      });
    } catch (...) {
      failWrite(std::current_exception());
      return;
    }
    runner_.notWatchedFor(runner_.now() - writing);
  }

  // The failure is raised, or the interrupt told, once every started run
  // has ended.
  RunsEnd finish() {
    if (failure_) {
      // Every run still pending has ended; its block is lost. An entry that
      // never started has no block to lose; the run that failed is named
      // already, by the failure's own further line.
      for (const std::size_t index : plan_.startedNotWritten())
        if (index != failedRun_)
          failure_->addFollowing(projects_[index]);
      throw *failure_;
    }
    if (runner_.interrupted()) {
      pushStandardOutputQuietly();
      return RunsEnd::Interrupted;
    }
    return RunsEnd::Completed;
  }

  // The first failure ends the run; index is where it happened, run
  // whether its run (not its start) failed.
  void fail(std::exception_ptr failure, std::size_t index, bool run) {
    plan_.stopStarts();
    if (failure_)
      return;
    failure_ = asError(failure);
    failure_->addFollowing(runFailurePlace(projects_[index]));
    if (run)
      failedRun_ = index;
  }

  // An announced retry that will not come says so, above the progress line.
  void tellCalledOff() {
    const std::vector<std::size_t> calledOff = plan_.takeCalledOff();
    if (calledOff.empty())
      return;
    const CallOff reason = runner_.interrupted() ? CallOff::Interrupted
                           : failure_            ? CallOff::Stopped
                                                 : CallOff::Halted;
    progress_.erase();
    for (const std::size_t index : calledOff)
      output_.calledOff(projects_[index], reason);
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
    tellCalledOff();
  }

  // Starts the entry the plan names; false when there is none.
  bool startNext() {
    // Nothing more starts after an interrupt.
    if (runner_.interrupted())
      plan_.stopStarts();
    StartStep step = plan_.nextStart(runner_.now());
    while (step.kind == StartStep::Kind::Join)
      step = plan_.join(
          PendingRun{repositoryPlace(projects_[step.index], knownDirectories_), {}, HeldOutput(),
                     nullptr, false, nullptr});
    return step.kind == StartStep::Kind::Start && start(step.index);
  }

  bool start(std::size_t index) {
    PendingRun& entry = plan_.payload(index);
    const auto now = runner_.now();
    const auto wall = runner_.wallNow();
    try {
      runner_.start(index, projects_[index],
                    plan_.readsToEnd(index) ? ReadMode::Unlimited : ReadMode::Window);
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
    entry.attempts.began(now, wall);
    entry.going = true;
    plan_.started(index);
    return true;
  }

  void markEnded(EndedAttempt& ended) {
    const std::size_t index = ended.index;
    PendingRun& entry = plan_.payload(index);
    const auto now = runner_.now();
    entry.output = std::move(ended.output);
    entry.going = false;
    entry.attempts.ended(now, ended.status, ended.timedOut, runner_.interrupted());
    entry.attempts.leftoversEnded = ended.leftoversEnded;
    const std::optional<Retry> retry =
        ended.failure ? std::nullopt : retryAfter(rules_, entry.attempts);
    if (retry) {
      if (plan_.retry(index, entry.output.size(), now + retry->wait)) {
        // Above the progress line, which the next turn draws again.
        progress_.erase();
        output_.retry(projects_[index], *retry);
        return;
      }
    } else {
      plan_.ended(index, entry.output.size(), ended.failure != nullptr);
    }
    ++finished_;
    if (ended.failure)
      fail(ended.failure, index, true);
    else if (entry.attempts.failed())
      plan_.failedForGood();
  }

  // Each block goes out as soon as it and every block before it are complete.
  void writeEndedBlocks() {
    for (;;) {
      const BlockStep step = plan_.nextBlock();
      switch (step.kind) {
      case BlockStep::Kind::None:
        return;
      case BlockStep::Kind::StartFailed:
        fail(plan_.payload(step.index).startFailure, step.index, false);
        discard(plan_.startFailureRaised());
        return;
      case BlockStep::Kind::RunFailed:
        discard(plan_.stopBlocks());
        return;
      case BlockStep::Kind::NotRun:
        plan_.written();
        break;
      case BlockStep::Kind::Write:
        if (!writeFront(step.index))
          return;
        break;
      }
    }
  }

  // False when writing failed: no block is written any more.
  bool writeFront(std::size_t index) {
    PendingRun& front = plan_.payload(index);
    progress_.erase();
    try {
      const auto writing = runner_.now();
      output_.block(index, projects_[index], front.attempts, front.output);
      // A slow reader held the tool here, not the runs going on: that
      // time is not theirs to lose to a time limit.
      runner_.notWatchedFor(runner_.now() - writing);
    } catch (...) {
      failWrite(std::current_exception());
      return false;
    }
    if (const std::optional<std::size_t> next = plan_.written())
      runner_.setMode(*next, ReadMode::Unlimited);
    return true;
  }

  // A failed write is the output's, not the project's: no block is written
  // any more.
  void failWrite(std::exception_ptr failure) {
    plan_.stopStarts();
    if (!failure_)
      failure_ = asError(failure);
    discard(plan_.stopBlocks());
  }

  // No block will be written any more, so no output is needed: the runs
  // still going are read to their end and left to finish.
  void discard(const std::vector<std::size_t>& going) {
    for (const std::size_t index : going)
      runner_.setMode(index, ReadMode::Discard);
  }

  const ProjectList& projects_;
  RunRunner& runner_;
  RunsOutput& output_;
  const FailureRules rules_;
  BasicRunPlan<PendingRun> plan_;
  // The directories above the entries, looked at once for the whole list.
  KnownDirectories knownDirectories_;
  ProgressLine progress_;
  std::size_t finished_ = 0;
  // When streamed bytes last went out: the progress line waits for a pause.
  std::optional<RunRunner::Clock::time_point> lastStreamed_;
  std::optional<Error> failure_;
  std::optional<std::size_t> failedRun_;
};

} // namespace

RunsEnd scheduleRuns(const ProjectList& projects, unsigned jobs, RunRunner& runner,
                     RunsOutput& output, const FailureRules& rules) {
  return Scheduler(projects, jobs, runner, output, rules).run();
}

} // namespace oxbrel
