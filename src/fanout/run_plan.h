// The rules of concurrent runs as a plain value: which listed entry starts
// when, who waits for its repository, how much ended output may be held,
// and which block is ready to be written. It knows no processes: the
// scheduler starts and watches the runs, tells the plan what happened, and
// asks it what to do next.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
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

class RunPlan {
public:
  // Whether git in two listed entries may work in one repository (the same
  // directory, worktrees sharing a git directory, a repository inside the
  // other): such entries never run at once. Asked only of entries that
  // have joined.
  using Meet = std::function<bool(std::size_t, std::size_t)>;
  using TimePoint = std::chrono::steady_clock::time_point;

  // With halt, no run starts after a run that failed for good.
  RunPlan(std::size_t listed, unsigned jobs, Meet meet, std::size_t window = UNREAD_WINDOW,
          std::size_t waitingAhead = WAITING_AHEAD, bool halt = false);

  // The earliest entry free to start at now, or the next listed one to
  // join first. An entry to be tried again is free from its time on.
  StartStep nextStart(TimePoint now = {}) const;
  // The entry nextStart named joins the pending ones; what to do then (it
  // may start at once, or wait while a later one joins).
  StartStep join();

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
};

} // namespace oxbrel
