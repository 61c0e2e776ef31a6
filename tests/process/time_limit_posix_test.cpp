// Time limits on POSIX: what SIGTERM does not end at the limit, SIGKILL
// ends two seconds later, in one run and under the watcher alike.
#include "stand_in_run.h"

#include "process/program_search.h"
#include "process/run_watcher.h"
#include "process/time_limit.h"

#include <chrono>
#include <csignal>

namespace oxbrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto PRECISION = 100ms;

// Ignores SIGTERM, and so does the process it leaves behind on the pipe.
const std::vector<std::string> STUBBORN{"git", "ignore:15", outStep("started\n"),
                                        "background:60000", "sleep:60000"};

class KillGrace : public StandInTest {};

TEST_F(KillGrace, OneRunIsKilledAfterTheGrace) {
  const auto start = Clock::now();
  const LimitedRun limited = runCapturedWithin(findProgram("git"), STUBBORN, "", {}, 200ms);
  const auto elapsed = Clock::now() - start;
  EXPECT_TRUE(limited.timedOut);
  EXPECT_EQ(limited.run.output.text(), "started\n");
  EXPECT_EQ(limited.run.status, -SIGKILL);
  EXPECT_GE(elapsed, 200ms + KILL_GRACE);
  EXPECT_LT(elapsed, 200ms + KILL_GRACE + PRECISION);
}

TEST_F(KillGrace, WatchedRunIsKilledAfterTheGrace) {
  RunWatcher watcher(1 << 20);
  const auto start = Clock::now();
  WatchedRun run(CapturedChild(findProgram("git"), STUBBORN, "", ChildAttachment::Detached, {}));
  run.mode = ReadMode::Unlimited;
  run.clock = RunClock(start, 200ms);
  watcher.watch(run);
  while (watcher.waitForEnded(std::nullopt).empty()) {
  }
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(run.failure);
  EXPECT_TRUE(run.timedOut());
  EXPECT_EQ(run.output.text(), "started\n");
  EXPECT_EQ(run.status, -SIGKILL);
  EXPECT_GE(elapsed, 200ms + KILL_GRACE);
  EXPECT_LT(elapsed, 200ms + KILL_GRACE + PRECISION);
}

} // namespace
} // namespace oxbrel::test
