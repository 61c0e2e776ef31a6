// A run's clock: which limit step is due when, after holds, time the tool
// was away, and the steps taken. No processes, no sleeps: every moment is
// given.
#include "process/run_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <tuple>
#include <vector>

namespace oxbrel {
namespace {

using namespace std::chrono_literals;
using Clock = RunClock::Clock;
using std::chrono::milliseconds;

// Any moment will do: only the differences count.
const Clock::time_point START = Clock::time_point{} + 1000s;

// Something that happens to the run, at a moment after its start.
struct Event {
  // The kind decides how the other two members are read. Kill needs neither, so {Event::Kill}
  // leaves a zero moment and an empty grace.
  enum Kind { Hold, Release, Away, Terminate, Kill } kind;
  // Counted from START for a hold, a release and a terminate.
  milliseconds at{}; // Away: how long
  // Read for Terminate alone. Left empty, no kill step follows: terminated at 300 ms without a
  // grace, the run has nothing due even at 9000 ms.
  std::optional<milliseconds> grace{};
};

// Turns one event into one call on the clock, which learns the time from its arguments only.
// Events are therefore applied in the order they are listed, as a release counts only after its
// hold.
void apply(RunClock& clock, const Event& event) {
  switch (event.kind) {
  case Event::Hold:
    // A hold during a hold does not restart it: held at 100 and 200 ms, released at 250 ms, the
    // deadline moves by 150 ms to 450 ms.
    clock.setHeld(true, START + event.at);
    break;
  case Event::Release:
    clock.setHeld(false, START + event.at);
    break;
  case Event::Away:
    // A length of time, not a moment, so START is not added. During a hold it must add nothing:
    // held from 100 to 200 ms with 500 ms away, the deadline is 400 ms, not 900 ms.
    clock.notWatchedFor(event.at);
    break;
  case Event::Terminate:
    // The grace runs from this moment, not from the deadline: terminated at 350 ms with 2000 ms of
    // grace, the kill is due at 2350 ms.
    clock.terminated(START + event.at, event.grace);
    break;
  case Event::Kill:
    clock.killed();
    break;
  }
}

// Replays each history on a clock of its own, then asks for the step due, the moment of the next
// step and whether the run timed out. The first two must agree: a step is due exactly when there
// is a next moment and it has been reached.
TEST(RunClock, StepDueAfterEachHistory) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    // Asked this long after the start.
    milliseconds asked;
    // Terminate stays due until the clock is told it was done, so a late question gets the same
    // answer.
    LimitStep due;
    // Counted from the start. It may lie in the past, as 300 ms does when asked at 9000 ms; empty
    // means no step is pending.
    std::optional<milliseconds> next;
    // Set by the terminate step, not by the deadline passing: at 9000 ms with no such step it is
    // still false.
    bool timedOut;
  };
  // A limit of 300 ms throughout.
  const std::vector<Case> cases{
      {.name = "before the deadline",
       .events = {},
       .asked = 299ms,
       .due = LimitStep::None,
       .next = 300ms,
       .timedOut = false},
      {.name = "at the deadline",
       .events = {},
       .asked = 300ms,
       .due = LimitStep::Terminate,
       .next = 300ms,
       .timedOut = false},
      {.name = "long past it, still not ended",
       .events = {},
       .asked = 9000ms,
       .due = LimitStep::Terminate,
       .next = 300ms,
       .timedOut = false},
      {.name = "held: the clock stops",
       .events = {{Event::Hold, 100ms}},
       .asked = 9000ms,
       .due = LimitStep::None,
       .next = {},
       .timedOut = false},
      {.name = "held a while: the deadline moves by as much",
       .events = {{Event::Hold, 100ms}, {Event::Release, 250ms}},
       .asked = 449ms,
       .due = LimitStep::None,
       .next = 450ms,
       .timedOut = false},
      {.name = "held a while, at the moved deadline",
       .events = {{Event::Hold, 100ms}, {Event::Release, 250ms}},
       .asked = 450ms,
       .due = LimitStep::Terminate,
       .next = 450ms,
       .timedOut = false},
      {.name = "held twice: both count",
       .events = {{Event::Hold, 100ms},
                  {Event::Release, 150ms},
                  {Event::Hold, 200ms},
                  {Event::Release, 260ms}},
       .asked = 400ms,
       .due = LimitStep::None,
       .next = 410ms,
       .timedOut = false},
      {.name = "held again while held: the first moment counts",
       .events = {{Event::Hold, 100ms}, {Event::Hold, 200ms}, {Event::Release, 250ms}},
       .asked = 400ms,
       .due = LimitStep::None,
       .next = 450ms,
       .timedOut = false},
      {.name = "released twice: counted once",
       .events = {{Event::Hold, 100ms}, {Event::Release, 250ms}, {Event::Release, 400ms}},
       .asked = 400ms,
       .due = LimitStep::None,
       .next = 450ms,
       .timedOut = false},
      {.name = "released without a hold: nothing moves",
       .events = {{Event::Release, 100ms}},
       .asked = 300ms,
       .due = LimitStep::Terminate,
       .next = 300ms,
       .timedOut = false},
      {.name = "the tool away: the deadline moves by as much",
       .events = {{Event::Away, 50ms}},
       .asked = 349ms,
       .due = LimitStep::None,
       .next = 350ms,
       .timedOut = false},
      {.name = "the tool away while the run is held: counted once, by the hold",
       .events = {{Event::Hold, 100ms}, {Event::Away, 500ms}, {Event::Release, 200ms}},
       .asked = 300ms,
       .due = LimitStep::None,
       .next = 400ms,
       .timedOut = false},
      {.name = "terminated: kill due after the grace",
       .events = {{Event::Terminate, 300ms, 2000ms}},
       .asked = 2299ms,
       .due = LimitStep::None,
       .next = 2300ms,
       .timedOut = true},
      {.name = "terminated, at the end of the grace",
       .events = {{Event::Terminate, 300ms, 2000ms}},
       .asked = 2300ms,
       .due = LimitStep::Kill,
       .next = 2300ms,
       .timedOut = true},
      {.name = "terminated late: the grace counts from the step",
       .events = {{Event::Terminate, 350ms, 2000ms}},
       .asked = 2300ms,
       .due = LimitStep::None,
       .next = 2350ms,
       .timedOut = true},
      {.name = "terminated, then the tool away: the grace does not move",
       .events = {{Event::Terminate, 300ms, 2000ms}, {Event::Away, 500ms}},
       .asked = 2300ms,
       .due = LimitStep::Kill,
       .next = 2300ms,
       .timedOut = true},
      {.name = "terminated, then a hold: ignored, a timed-out run is drained",
       .events = {{Event::Terminate, 300ms, 2000ms}, {Event::Hold, 400ms}},
       .asked = 2300ms,
       .due = LimitStep::Kill,
       .next = 2300ms,
       .timedOut = true},
      {.name = "terminated without a grace: nothing more",
       .events = {{Event::Terminate, 300ms}},
       .asked = 9000ms,
       .due = LimitStep::None,
       .next = {},
       .timedOut = true},
      {.name = "killed: nothing more",
       .events = {{Event::Terminate, 300ms, 2000ms}, {Event::Kill}},
       .asked = 9000ms,
       .due = LimitStep::None,
       .next = {},
       .timedOut = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunClock clock(START, 300ms);
    for (const Event& event : c.events)
      apply(clock, event);
    EXPECT_EQ(clock.due(START + c.asked), c.due);
    const std::optional<Clock::time_point> next = clock.nextStep();
    // Stops the test on a mismatch, so that *c.next below is read only when it holds a value.
    ASSERT_EQ(next.has_value(), c.next.has_value());
    if (next) {
      EXPECT_EQ(*next - START, *c.next);
    }
    EXPECT_EQ(clock.timedOut(), c.timedOut);
  }
}

// Rounded down, a wait with 999 us left would be 0 ms and end before the step is due. A moment
// already past gives 0 ms, not a negative wait.
TEST(RunClock, WaitsAreRoundedUpToWholeMilliseconds) {
  struct Case {
    // In the clock's own unit, since whole milliseconds could not express the 1 ns and 1001 us
    // cases.
    Clock::duration left;
    milliseconds wait;
  };
  const std::vector<Case> cases{
      {0ns, 0ms}, {1ns, 1ms}, {999us, 1ms}, {1ms, 1ms}, {1001us, 2ms}, {250ms, 250ms},
      {-1ns, 0ms}, {-5s, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::nanoseconds>(c.left).count());
    EXPECT_EQ(millisecondsUntil(START + c.left, START), c.wait);
  }
}

} // namespace
} // namespace oxbrel
