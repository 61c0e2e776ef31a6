// A limited run's clock: when it started, how long it may take, the time the
// tool left it unread (which is not its own), and the step its limit calls
// for at a given moment. A plain value: every moment comes in as an
// argument, so whoever keeps the limit (one run, or the watcher's many, on
// either platform) asks it the same way.
#pragma once

#include <chrono>
#include <optional>

namespace oxbrel {

enum class LimitStep {
  None,
  // The deadline has come: the run's processes are to be asked to end.
  Terminate,
  // The grace after that has passed: what is left of them is to be killed.
  Kill,
};

class RunClock {
public:
  using Clock = std::chrono::steady_clock;

  RunClock(Clock::time_point start, Clock::duration limit) : start_(start), limit_(limit) {}

  // The moment the limit ends the run: its start and limit, moved on by the
  // time it was held.
  Clock::time_point deadline() const { return start_ + limit_ + held_; }

  // The run is left unread at its window from now (held), or read again:
  // it then waits for the tool, not for its git, so that time does not
  // count, and meanwhile no step comes due. Ignored once it timed out:
  // past its deadline a run is drained, never held.
  void setHeld(bool held, Clock::time_point now);
  bool held() const { return heldSince_.has_value(); }

  // The tool was busy elsewhere for so long and read no run: as a hold, the
  // time is not the run's. A held run's clock stopped already; a timed-out
  // one is past its limit.
  void notWatchedFor(Clock::duration away);

  // What the limit calls for at now.
  LimitStep due(Clock::time_point now) const;
  // The next moment a step comes due; none while held, or once nothing is
  // left to do.
  std::optional<Clock::time_point> nextStep() const;

  // The Terminate step was taken at now. With a grace, Kill comes due that
  // much later; without one (a platform that ends everything at once)
  // nothing more does.
  void terminated(Clock::time_point now, std::optional<Clock::duration> grace);
  // The Kill step was taken.
  void killed() { killAt_.reset(); }
  bool timedOut() const { return timedOut_; }

private:
  Clock::time_point start_;
  Clock::duration limit_;
  // The holds that ended; the current one counts from heldSince_.
  Clock::duration held_{};
  std::optional<Clock::time_point> heldSince_;
  bool timedOut_ = false;
  std::optional<Clock::time_point> killAt_;
};

// How long a wait until wake lasts from now, in whole milliseconds for a
// poll's or a wait's timeout: rounded up, as waking before the moment would
// only wait again; none past it.
std::chrono::milliseconds millisecondsUntil(RunClock::Clock::time_point wake,
                                            RunClock::Clock::time_point now);

} // namespace oxbrel
