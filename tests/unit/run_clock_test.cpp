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
  enum Kind { Hold, Release, Away, Terminate, Kill } kind;
  milliseconds at{}; // Away: how long
  std::optional<milliseconds> grace{};
};

void apply(RunClock& clock, const Event& event) {
  switch (event.kind) {
  case Event::Hold:
    clock.setHeld(true, START + event.at);
    break;
  case Event::Release:
    clock.setHeld(false, START + event.at);
    break;
  case Event::Away:
    clock.notWatchedFor(event.at);
    break;
  case Event::Terminate:
    clock.terminated(START + event.at, event.grace);
    break;
  case Event::Kill:
    clock.killed();
    break;
  }
}

TEST(RunClock, StepDueAfterEachHistory) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    // Asked this long after the start.
    milliseconds asked;
    LimitStep due;
    std::optional<milliseconds> next;
    bool timedOut;
  };
  // A limit of 300 ms throughout.
  const std::vector<Case> cases{
      {"before the deadline", {}, 299ms, LimitStep::None, 300ms, false},
      {"at the deadline", {}, 300ms, LimitStep::Terminate, 300ms, false},
      {"long past it, still not ended", {}, 9000ms, LimitStep::Terminate, 300ms, false},
      {"held: the clock stops", {{Event::Hold, 100ms}}, 9000ms, LimitStep::None, {}, false},
      {"held a while: the deadline moves by as much",
       {{Event::Hold, 100ms}, {Event::Release, 250ms}}, 449ms, LimitStep::None, 450ms, false},
      {"held a while, at the moved deadline",
       {{Event::Hold, 100ms}, {Event::Release, 250ms}}, 450ms, LimitStep::Terminate, 450ms,
       false},
      {"held twice: both count",
       {{Event::Hold, 100ms}, {Event::Release, 150ms}, {Event::Hold, 200ms},
        {Event::Release, 260ms}},
       400ms, LimitStep::None, 410ms, false},
      {"held again while held: the first moment counts",
       {{Event::Hold, 100ms}, {Event::Hold, 200ms}, {Event::Release, 250ms}}, 400ms,
       LimitStep::None, 450ms, false},
      {"released twice: counted once",
       {{Event::Hold, 100ms}, {Event::Release, 250ms}, {Event::Release, 400ms}}, 400ms,
       LimitStep::None, 450ms, false},
      {"released without a hold: nothing moves", {{Event::Release, 100ms}}, 300ms,
       LimitStep::Terminate, 300ms, false},
      {"the tool away: the deadline moves by as much", {{Event::Away, 50ms}}, 349ms,
       LimitStep::None, 350ms, false},
      {"the tool away while the run is held: counted once, by the hold",
       {{Event::Hold, 100ms}, {Event::Away, 500ms}, {Event::Release, 200ms}}, 300ms,
       LimitStep::None, 400ms, false},
      {"terminated: kill due after the grace",
       {{Event::Terminate, 300ms, 2000ms}}, 2299ms, LimitStep::None, 2300ms, true},
      {"terminated, at the end of the grace", {{Event::Terminate, 300ms, 2000ms}}, 2300ms,
       LimitStep::Kill, 2300ms, true},
      {"terminated late: the grace counts from the step",
       {{Event::Terminate, 350ms, 2000ms}}, 2300ms, LimitStep::None, 2350ms, true},
      {"terminated, then the tool away: the grace does not move",
       {{Event::Terminate, 300ms, 2000ms}, {Event::Away, 500ms}}, 2300ms, LimitStep::Kill,
       2300ms, true},
      {"terminated, then a hold: ignored, a timed-out run is drained",
       {{Event::Terminate, 300ms, 2000ms}, {Event::Hold, 400ms}}, 2300ms, LimitStep::Kill,
       2300ms, true},
      {"terminated without a grace: nothing more", {{Event::Terminate, 300ms}}, 9000ms,
       LimitStep::None, {}, true},
      {"killed: nothing more", {{Event::Terminate, 300ms, 2000ms}, {Event::Kill}}, 9000ms,
       LimitStep::None, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunClock clock(START, 300ms);
    for (const Event& event : c.events)
      apply(clock, event);
    EXPECT_EQ(clock.due(START + c.asked), c.due);
    const std::optional<Clock::time_point> next = clock.nextStep();
    ASSERT_EQ(next.has_value(), c.next.has_value());
    if (next) {
      EXPECT_EQ(*next - START, *c.next);
    }
    EXPECT_EQ(clock.timedOut(), c.timedOut);
  }
}

TEST(RunClock, WaitsAreRoundedUpToWholeMilliseconds) {
  struct Case {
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
