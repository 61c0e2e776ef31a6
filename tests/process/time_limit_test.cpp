// Time limits against stand-in gits: a run past its limit ends within a
// tenth of a second of it, with what it wrote until then and with whatever
// it left behind; one within it is untouched. One run (runCapturedWithin)
// and several at once under the watcher, each at its own deadline. Each
// limit leaves a git seconds to write its first line: on a busy machine a
// process start alone can take two (under Wine).
#include "stand_in_run.h"

#include "process/program_search.h"
#include "process/run_watcher.h"
#include "process/time_limit.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <thread>

namespace oxbrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How far past its limit a run may end.
constexpr auto PRECISION = 100ms;

// A stand-in that writes "started", leaves behind a process holding its
// output that would write the file "marker" after markerDelay, and sleeps.
std::vector<std::string> hangingCommand(std::chrono::milliseconds markerDelay) {
  return {"git", outStep("started\n"), "marker:" + std::to_string(markerDelay.count()) + ":marker",
          "sleep:60000"};
}

class TimeLimitTest : public StandInTest {
protected:
  TempDir dir_;
};

TEST_F(TimeLimitTest, RunPastItsLimitEndsThenWithWhatItLeftBehind) {
  const auto start = Clock::now();
  const LimitedRun limited =
      runCapturedWithin(findProgram("git"), hangingCommand(5000ms), "", {}, 2500ms);
  const auto elapsed = Clock::now() - start;
  EXPECT_TRUE(limited.timedOut);
  EXPECT_EQ(limited.run.output.text(), "started\n");
  EXPECT_NE(limited.run.status, 0);
  EXPECT_GE(elapsed, 2500ms);
  EXPECT_LT(elapsed, 2500ms + PRECISION);
  std::this_thread::sleep_for(5500ms - elapsed);
  EXPECT_FALSE(std::filesystem::exists(toPath(dir_ / "marker")));
}

TEST_F(TimeLimitTest, RunWithinItsLimitIsUntouched) {
  const LimitedRun limited = runCapturedWithin(
      findProgram("git"), {"git", outStep("one"), "background:200", "exit:3"}, "", {}, 5000ms);
  EXPECT_FALSE(limited.timedOut);
  EXPECT_EQ(limited.run.output.text(), "onelate\n");
  EXPECT_EQ(limited.run.status, 3);
}

// Runs at once, each with a limit of its own or none: each ends at its own
// deadline, not at another's (the short one before the longer one's, that
// one before the end of its grace), and a quick one is not held up by them
// (it ends before the first deadline).
TEST_F(TimeLimitTest, WatcherEndsEachRunAtItsOwnDeadline) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::optional<std::chrono::milliseconds> limit;
    bool timedOut;
    std::string output;
  };
  const std::vector<Case> cases{
      {.name = "short limit",
       .command = hangingCommand(8000ms),
       .limit = 2500ms,
       .timedOut = true,
       .output = "started\n"},
      {.name = "longer limit",
       .command = hangingCommand(8000ms),
       .limit = 5000ms,
       .timedOut = true,
       .output = "started\n"},
      {.name = "quick, no limit",
       .command = {"git", outStep("quick\n"), "exit:2"},
       .limit = {},
       .timedOut = false,
       .output = "quick\n"},
      {.name = "quick, within its limit",
       .command = {"git", outStep("in time\n"), "sleep:100"},
       .limit = 30000ms,
       .timedOut = false,
       .output = "in time\n"},
  };
  std::deque<WatchedRun> runs;
  RunWatcher watcher(1 << 20);
  const auto start = Clock::now();
  for (const Case& c : cases) {
    runs.emplace_back(
        CapturedChild(findProgram("git"), c.command, "", ChildAttachment::Detached, {}));
    runs.back().mode = ReadMode::Unlimited;
    if (c.limit)
      runs.back().clock = RunClock(start, *c.limit);
    watcher.watch(runs.back());
  }
  std::map<const WatchedRun*, Clock::duration> endedAfter;
  while (endedAfter.size() < cases.size() && Clock::now() - start < 30s)
    for (WatchedRun* run : watcher.waitForEnded(std::nullopt))
      endedAfter[run] = Clock::now() - start;

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const WatchedRun& run = runs[i];
    ASSERT_TRUE(endedAfter.contains(&run));
    ASSERT_FALSE(run.failure);
    EXPECT_EQ(run.timedOut(), cases[i].timedOut);
    EXPECT_EQ(run.output.text(), cases[i].output);
    if (cases[i].timedOut)
      EXPECT_GE(endedAfter[&run], *cases[i].limit);
    else
      EXPECT_LT(endedAfter[&run], *cases[0].limit);
  }
  EXPECT_LT(endedAfter[&runs[0]], *cases[1].limit);
  EXPECT_LT(endedAfter[&runs[1]], *cases[1].limit + KILL_GRACE / 2);
  std::this_thread::sleep_for(8500ms - (Clock::now() - start));
  EXPECT_FALSE(std::filesystem::exists(toPath(dir_ / "marker")));
}

} // namespace
} // namespace oxbrel::test
