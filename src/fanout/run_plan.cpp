// The rules of concurrent runs, kept apart from the processes they are about.
#include "fanout/run_plan.h"

#include <algorithm>
#include <utility>

namespace oxbrel {

RunPlan::RunPlan(std::size_t listed, unsigned jobs, Meet meet, std::size_t window,
                 std::size_t waitingAhead, bool halt)
    : listed_(listed), jobs_(jobs), meet_(std::move(meet)), window_(window),
      waitingAhead_(waitingAhead), halt_(halt) {}

RunPlan::Entry& RunPlan::entry(std::size_t index) {
  // The pending entries are the listed ones from the front to the last
  // joined, without a gap.
  return pending_[index - pending_.front().index];
}

// Whether the entry at position must wait: a run not yet ended works in
// the same repository or one inside or around it (a superproject's fetch
// goes on in its submodules: git's locks there would make one of them
// fail), or an earlier such entry still waits (they take their turns in
// list order).
bool RunPlan::mustWait(std::size_t position) const {
  const Entry& next = pending_[position];
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Entry& other = pending_[i];
    const bool holds =
        other.state == State::Running || (i < position && other.state == State::Waiting);
    if (i != position && holds && meet_(other.index, next.index))
      return true;
  }
  return false;
}

std::size_t RunPlan::waitingCount() const {
  return static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(),
      [](const Entry& entry) { return entry.state == State::Waiting; }));
}

StartStep RunPlan::nextStart(TimePoint now) const {
  if (startsStopped_ || shortage_ || running_ >= jobs_)
    return {};
  // Entries waiting for their repository come first: they are earlier in
  // the list. Nothing after a start that failed would have run one at a
  // time.
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].state == State::StartFailed)
      return {};
    const Entry& waiting = pending_[i];
    if (waiting.state == State::Waiting && !mustWait(i) &&
        !(waiting.retryAt && now < *waiting.retryAt))
      return {StartStep::Kind::Start, waiting.index};
  }
  return nextJoin();
}

// Runs that ended but wait for an earlier one hold their output; past one
// window of it, no new entry joins until blocks are written, so memory
// stays within the front run's output and jobs windows. A waiting entry is
// exempt: the blocks held may be waiting for it.
StartStep RunPlan::nextJoin() const {
  if (!noMoreEntries_ && joined_ < listed_ && heldBytes_ < window_ &&
      waitingCount() < waitingAhead_)
    return {StartStep::Kind::Join, joined_};
  return {};
}

StartStep RunPlan::join() {
  pending_.push_back(Entry{joined_, State::Waiting, 0, false, std::nullopt});
  ++joined_;
  if (!mustWait(pending_.size() - 1))
    return {StartStep::Kind::Start, pending_.back().index};
  return nextJoin();
}

void RunPlan::started(std::size_t index) {
  Entry& started = entry(index);
  started.state = State::Running;
  // The last attempt's output gives way to the new one.
  if (started.retryAt) {
    heldBytes_ -= started.held;
    started.held = 0;
    started.retryAt.reset();
  }
  ++running_;
}

void RunPlan::startFailed(std::size_t index) {
  entry(index).state = State::StartFailed;
  noMoreEntries_ = true;
  // Nothing after it starts, tried again or not.
  for (std::size_t i = index - pending_.front().index + 1; i < pending_.size(); ++i)
    endRetry(pending_[i]);
}

void RunPlan::endRetry(Entry& waiting) {
  if (waiting.state == State::Waiting && waiting.retryAt) {
    waiting.state = State::Ended;
    waiting.retryAt.reset();
  }
}

bool RunPlan::shortage(std::size_t index) {
  // A run that ends gives some back; with none going it is the failure it
  // is one at a time.
  if (running_ > 0) {
    shortage_ = true;
    return true;
  }
  startFailed(index);
  return false;
}

void RunPlan::ended(std::size_t index, std::size_t outputBytes, bool failed) {
  Entry& ended = entry(index);
  --running_;
  shortage_ = false;
  ended.state = State::Ended;
  ended.held = outputBytes + PENDING_RUN_OVERHEAD;
  heldBytes_ += ended.held;
  ended.runFailed = failed;
  if (failed)
    stopStarts();
}

bool RunPlan::retry(std::size_t index, std::size_t outputBytes, TimePoint notBefore) {
  if (startsStopped_) {
    ended(index, outputBytes, false);
    return false;
  }
  Entry& failed = entry(index);
  --running_;
  shortage_ = false;
  failed.state = State::Waiting;
  failed.retryAt = notBefore;
  failed.held = outputBytes + PENDING_RUN_OVERHEAD;
  heldBytes_ += failed.held;
  return true;
}

void RunPlan::failedForGood() {
  if (!halt_)
    return;
  stopStarts();
  // Those waiting for their repository would have run after it one at a
  // time: they do not hold up the blocks of the runs still going.
  for (Entry& pending : pending_)
    if (pending.state == State::Waiting)
      pending.state = State::NotRun;
}

std::optional<RunPlan::TimePoint> RunPlan::nextRetry() const {
  std::optional<TimePoint> next;
  if (startsStopped_)
    return next;
  for (const Entry& pending : pending_)
    if (pending.state == State::Waiting && pending.retryAt && (!next || *pending.retryAt < *next))
      next = pending.retryAt;
  return next;
}

void RunPlan::stopStarts() {
  startsStopped_ = true;
  for (Entry& pending : pending_)
    endRetry(pending);
}

BlockStep RunPlan::nextBlock() const {
  if (blocksStopped_ || pending_.empty())
    return {};
  const Entry& front = pending_.front();
  switch (front.state) {
  case State::StartFailed:
    return {BlockStep::Kind::StartFailed, front.index};
  case State::Ended:
    return {front.runFailed ? BlockStep::Kind::RunFailed : BlockStep::Kind::Write, front.index};
  case State::NotRun:
    return {BlockStep::Kind::NotRun, front.index};
  case State::Waiting:
  case State::Running:
    break;
  }
  return {};
}

std::optional<std::size_t> RunPlan::written() {
  heldBytes_ -= pending_.front().held;
  pending_.pop_front();
  if (!pending_.empty() && pending_.front().state == State::Running)
    return pending_.front().index;
  return std::nullopt;
}

std::vector<std::size_t> RunPlan::startFailureRaised() {
  pending_.pop_front();
  return stopBlocks();
}

std::vector<std::size_t> RunPlan::stopBlocks() {
  blocksStopped_ = true;
  std::vector<std::size_t> going;
  for (const Entry& pending : pending_)
    if (pending.state == State::Running)
      going.push_back(pending.index);
  return going;
}

bool RunPlan::readsToEnd(std::size_t index) const {
  return !pending_.empty() && pending_.front().index == index;
}

std::optional<std::size_t> RunPlan::front() const {
  if (pending_.empty())
    return std::nullopt;
  return pending_.front().index;
}

std::vector<std::size_t> RunPlan::startedNotWritten() const {
  std::vector<std::size_t> started;
  for (const Entry& pending : pending_)
    if (pending.state == State::Running || pending.state == State::Ended)
      started.push_back(pending.index);
  return started;
}

} // namespace oxbrel
