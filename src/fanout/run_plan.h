// The rules of concurrent runs as a plain value: which listed entry starts
// when, who waits for its repository, how much ended output may be held,
// and which block is ready to be written. It knows no processes: the
// scheduler starts and watches the runs, tells the plan what happened, and
// asks it what to do next.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace oxbrel {

// How much of a run's output is read while earlier runs are still going.
// Far more than a fetch, pull or status usually writes, so such runs end and
// free their slot without waiting for their turn; small enough that N - 1
// held windows stay a few MiB at the default of 8.
inline constexpr std::size_t UNREAD_WINDOW = std::size_t{1} << 20;

// What an ended run waiting for its turn holds besides its output: about
// the smallest buffer with the bookkeeping around it.
inline constexpr std::size_t PENDING_RUN_OVERHEAD = 4096;

// How many entries may wait for their repository while later ones start.
inline constexpr std::size_t WAITING_AHEAD = 64;

// What the scheduler is to do to start runs.
struct StartStep {
  enum class Kind {
    // Nothing may start now.
    None,
    // The next listed entry is to join the pending ones: make what meet
    // needs of it, then call join().
    Join,
    // Start the run of this entry.
    Start,
  };
  Kind kind = Kind::None;
  // The entry's place in the list.
  std::size_t index = 0;
};

// What the scheduler is to do with the earliest block not yet written.
struct BlockStep {
  enum class Kind {
    // Not ready yet, none left, or no block is written any more.
    None,
    // Its run ended: write its block, then call written().
    Write,
    // Its git could not be started: raise that now, then call
    // startFailureRaised().
    StartFailed,
    // Its run failed while it went on: its output is incomplete, and
    // nothing after it may come first; call stopBlocks().
    RunFailed,
    // It never started and never will (a failed run halted the starts):
    // no block; call written().
    NotRun,
  };
  Kind kind = Kind::None;
  std::size_t index = 0;
};

// Whether git in two listed entries may work in one repository (the same
// directory, worktrees sharing a git directory, a repository inside the
// other): such entries never run at once. Asked only of entries that have
// joined.
using PlanMeet = std::function<bool(std::size_t, std::size_t)>;

// Payload is what the scheduler keeps of each pending entry (its run, its
// attempts, its output): it joins with the entry, is reached by the entry's
// index, and leaves with it, so nothing beside the plan has to keep step
// with its entries.
template <typename Payload> class BasicRunPlan {
public:
  using Meet = PlanMeet;
  using TimePoint = std::chrono::steady_clock::time_point;

  // With halt, no run starts after a run that failed for good.
  BasicRunPlan(std::size_t listed, unsigned jobs, Meet meet, std::size_t window = UNREAD_WINDOW,
               std::size_t waitingAhead = WAITING_AHEAD, bool halt = false)
      : listed_(listed), jobs_(jobs), meet_(std::move(meet)), window_(window),
        waitingAhead_(waitingAhead), halt_(halt) {}

  // The earliest entry free to start at now, or the next listed one to
  // join first. An entry to be tried again is free from its time on.
  StartStep nextStart(TimePoint now = {}) const;
  // The entry nextStart named joins the pending ones with its payload;
  // what to do then (it may start at once, or wait while a later one
  // joins).
  StartStep join(Payload payload = {});
  // The payload of a pending entry.
  Payload& payload(std::size_t index) { return entry(index).payload; }

  // Its run started.
  void started(std::size_t index);
  // Its start failed: Nothing after it starts, and its failure is raised
  // when its block's turn comes.
  void startFailed(std::size_t index);
  // Its start failed for want of resources (descriptors, processes,
  // memory): with runs going it is tried again once one has ended, and
  // true is returned; with none going it failed as any start (false).
  bool shortage(std::size_t index);
  // Its run ended holding outputBytes for its block; failed: the run's
  // reading or waiting failed.
  void ended(std::size_t index, std::size_t outputBytes, bool failed);
  // Its git failed and it is to be tried again, not before notBefore: it
  // waits in its place again, holding no slot, and still holds outputBytes
  // (its last attempt, which is its block if it never starts again). It
  // waits for its repository like any start. Returns false when starts
  // have stopped: it has ended as ended() says, and is not tried again.
  bool retry(std::size_t index, std::size_t outputBytes, TimePoint notBefore);
  // A run's git failed and it is not tried again (told after ended()): with
  // halt, nothing more starts, and the entries waiting to start never do.
  void failedForGood();
  // The earliest time an entry is to be tried again, while starts go on.
  std::optional<TimePoint> nextRetry() const;
  // A failure (of a run, a start, a write) or an interrupt: nothing more
  // starts. The runs already started still end, and their blocks go out in
  // order unless stopBlocks is called; an entry waiting to be tried again
  // is done with its last attempt.
  void stopStarts();
  // In list order, the entries whose retry was called off (by stopStarts,
  // a halt, or a start that failed before them) since the last call.
  std::vector<std::size_t> takeCalledOff() { return std::exchange(calledOff_, {}); }

  BlockStep nextBlock() const;
  // The front block is written. Returns the entry now at the front if its
  // run is going: it is read to its end from now on.
  std::optional<std::size_t> written();
  // The front start failure was raised: it leaves, and no block is written
  // any more. Returns what stopBlocks returns.
  std::vector<std::size_t> startFailureRaised();
  // No block is written any more. Returns the runs still going: their
  // output is needed no more.
  std::vector<std::size_t> stopBlocks();

  // Whether a run starting now is read to its end at once: it is the
  // earliest one not written, as one at a time. Every other is read up to
  // the window, then left waiting on its full pipe.
  bool readsToEnd(std::size_t index) const;

  std::size_t running() const { return running_; }
  // The earliest entry whose block is not written, if any has joined.
  std::optional<std::size_t> front() const;
  // In list order: entries whose run started and whose block is not written.
  std::vector<std::size_t> startedNotWritten() const;
  // What ended runs and runs due to be tried again hold: no entry joins
  // while it reaches the window.
  std::size_t heldBytes() const { return heldBytes_; }

private:
  enum class State : unsigned char { Waiting, Running, Ended, StartFailed, NotRun };
  struct Entry {
    std::size_t index;
    State state = State::Waiting;
    // What it holds once ended, or while it waits to be tried again, until
    // its block is written.
    std::size_t held = 0;
    bool runFailed = false;
    // Waiting to be tried again, not before then.
    std::optional<TimePoint> retryAt;
    Payload payload;
  };

  // An entry waiting to be tried again that never will: its last attempt
  // is its block.
  void endRetry(Entry& waiting);

  Entry& entry(std::size_t index);
  bool mustWait(std::size_t position) const;
  std::size_t waitingCount() const;
  StartStep nextJoin() const;

  const std::size_t listed_;
  const unsigned jobs_;
  const Meet meet_;
  const std::size_t window_;
  const std::size_t waitingAhead_;
  const bool halt_;
  // In list order from the earliest block not written to the last entry
  // joined: started runs, and entries waiting for their repository or to
  // be tried again.
  std::deque<Entry> pending_;
  std::size_t joined_ = 0;
  std::size_t running_ = 0;
  std::size_t heldBytes_ = 0;
  // A start failed for want of resources; tried again once a run has ended.
  bool shortage_ = false;
  // A start failed: no later entry joins.
  bool noMoreEntries_ = false;
  bool startsStopped_ = false;
  // No block is written any more: the front run failed, or writing did.
  // After any other failure, and after an interrupt, the blocks of the runs
  // already started still go out in order; only starts stop.
  bool blocksStopped_ = false;
  std::vector<std::size_t> calledOff_;
};

// The rules, in the header as the plan is a template.

template <typename Payload>
typename BasicRunPlan<Payload>::Entry& BasicRunPlan<Payload>::entry(std::size_t index) {
  // The pending entries are the listed ones from the front to the last
  // joined, without a gap.
  return pending_[index - pending_.front().index];
}

// Whether the entry at position must wait: a run not yet ended works in
// the same repository or one inside or around it (a superproject's fetch
// goes on in its submodules: git's locks there would make one of them
// fail), or an earlier such entry still waits (they take their turns in
// list order).
template <typename Payload>
bool BasicRunPlan<Payload>::mustWait(std::size_t position) const {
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

template <typename Payload>
std::size_t BasicRunPlan<Payload>::waitingCount() const {
  return static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(),
      [](const Entry& entry) { return entry.state == State::Waiting; }));
}

template <typename Payload>
StartStep BasicRunPlan<Payload>::nextStart(TimePoint now) const {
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
template <typename Payload>
StartStep BasicRunPlan<Payload>::nextJoin() const {
  if (!noMoreEntries_ && joined_ < listed_ && heldBytes_ < window_ &&
      waitingCount() < waitingAhead_)
    return {StartStep::Kind::Join, joined_};
  return {};
}

template <typename Payload>
StartStep BasicRunPlan<Payload>::join(Payload payload) {
  pending_.push_back(Entry{joined_, State::Waiting, 0, false, std::nullopt, std::move(payload)});
  ++joined_;
  if (!mustWait(pending_.size() - 1))
    return {StartStep::Kind::Start, pending_.back().index};
  return nextJoin();
}

template <typename Payload>
void BasicRunPlan<Payload>::started(std::size_t index) {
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

template <typename Payload>
void BasicRunPlan<Payload>::startFailed(std::size_t index) {
  entry(index).state = State::StartFailed;
  noMoreEntries_ = true;
  // Nothing after it starts, tried again or not.
  for (std::size_t i = index - pending_.front().index + 1; i < pending_.size(); ++i)
    endRetry(pending_[i]);
}

template <typename Payload>
void BasicRunPlan<Payload>::endRetry(Entry& waiting) {
  if (waiting.state == State::Waiting && waiting.retryAt) {
    waiting.state = State::Ended;
    waiting.retryAt.reset();
    calledOff_.push_back(waiting.index);
  }
}

template <typename Payload>
bool BasicRunPlan<Payload>::shortage(std::size_t index) {
  // A run that ends gives some back; with none going it is the failure it
  // is one at a time.
  if (running_ > 0) {
    shortage_ = true;
    return true;
  }
  startFailed(index);
  return false;
}

template <typename Payload>
void BasicRunPlan<Payload>::ended(std::size_t index, std::size_t outputBytes, bool failed) {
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

template <typename Payload>
bool BasicRunPlan<Payload>::retry(std::size_t index, std::size_t outputBytes, TimePoint notBefore) {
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

template <typename Payload>
void BasicRunPlan<Payload>::failedForGood() {
  if (!halt_)
    return;
  stopStarts();
  // Those waiting for their repository would have run after it one at a
  // time: they do not hold up the blocks of the runs still going.
  for (Entry& pending : pending_)
    if (pending.state == State::Waiting)
      pending.state = State::NotRun;
}

template <typename Payload>
std::optional<typename BasicRunPlan<Payload>::TimePoint> BasicRunPlan<Payload>::nextRetry() const {
  std::optional<TimePoint> next;
  if (startsStopped_)
    return next;
  for (const Entry& pending : pending_)
    if (pending.state == State::Waiting && pending.retryAt && (!next || *pending.retryAt < *next))
      next = pending.retryAt;
  return next;
}

template <typename Payload>
void BasicRunPlan<Payload>::stopStarts() {
  startsStopped_ = true;
  for (Entry& pending : pending_)
    endRetry(pending);
}

template <typename Payload>
BlockStep BasicRunPlan<Payload>::nextBlock() const {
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

template <typename Payload>
std::optional<std::size_t> BasicRunPlan<Payload>::written() {
  heldBytes_ -= pending_.front().held;
  pending_.pop_front();
  if (!pending_.empty() && pending_.front().state == State::Running)
    return pending_.front().index;
  return std::nullopt;
}

template <typename Payload>
std::vector<std::size_t> BasicRunPlan<Payload>::startFailureRaised() {
  pending_.pop_front();
  return stopBlocks();
}

template <typename Payload>
std::vector<std::size_t> BasicRunPlan<Payload>::stopBlocks() {
  blocksStopped_ = true;
  std::vector<std::size_t> going;
  for (const Entry& pending : pending_)
    if (pending.state == State::Running)
      going.push_back(pending.index);
  return going;
}

template <typename Payload>
bool BasicRunPlan<Payload>::readsToEnd(std::size_t index) const {
  return !pending_.empty() && pending_.front().index == index;
}

template <typename Payload>
std::optional<std::size_t> BasicRunPlan<Payload>::front() const {
  if (pending_.empty())
    return std::nullopt;
  return pending_.front().index;
}

template <typename Payload>
std::vector<std::size_t> BasicRunPlan<Payload>::startedNotWritten() const {
  std::vector<std::size_t> started;
  for (const Entry& pending : pending_)
    if (pending.state == State::Running || pending.state == State::Ended)
      started.push_back(pending.index);
  return started;
}

} // namespace oxbrel
