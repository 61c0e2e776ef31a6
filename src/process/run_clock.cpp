/*
 * Adds the time a run was held to its deadline, so that due only has to compare now with the one
 * moment nextStep gives.
 */
#include "process/run_clock.h"

#include <algorithm>

namespace oxbrel {

void RunClock::setHeld(bool held, Clock::time_point now) {
  if (timedOut_)
    return;
  // A repeated hold keeps its first moment, so a caller may report the same state every round.
  if (held && !heldSince_) {
    heldSince_ = now;
  } else if (!held && heldSince_) {
    held_ += now - *heldSince_;
    heldSince_.reset();
  }
}

void RunClock::notWatchedFor(Clock::duration away) {
  if (!timedOut_ && !heldSince_)
    held_ += away;
}

std::optional<RunClock::Clock::time_point> RunClock::nextStep() const {
  if (heldSince_)
    return std::nullopt;
  // Empty without a grace or after killed, so Terminate cannot come due twice.
  if (timedOut_)
    return killAt_;
  return deadline();
}

LimitStep RunClock::due(Clock::time_point now) const {
  const std::optional<Clock::time_point> next = nextStep();
  if (!next || now < *next)
    return LimitStep::None;
  return timedOut_ ? LimitStep::Kill : LimitStep::Terminate;
}

void RunClock::terminated(Clock::time_point now, std::optional<Clock::duration> grace) {
  timedOut_ = true;
  if (grace)
    killAt_ = now + *grace;
}

std::chrono::milliseconds millisecondsUntil(RunClock::Clock::time_point wake,
                                            RunClock::Clock::time_point now) {
  // 0.2 ms left gives 1; a moment past gives 0, as poll takes a negative timeout for no limit.
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(wake - now),
                  std::chrono::milliseconds(0));
}

} // namespace oxbrel
