// Time limits on POSIX: what SIGTERM does not end at the limit, SIGKILL
// ends two seconds later, in one run and under the watcher alike; what git
// started is reached wherever it went, and a git that exited within its
// limit keeps its result.
#include "stand_in_run.h"

#include "process/program_search.h"
#include "process/run_watcher.h"
#include "process/time_limit.h"

#include <chrono>
#include <csignal>
#include <deque>
#include <thread>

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
  watcher.prepareLimits();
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

// One limited run as it ended, whichever way it ran.
struct Ended {
  std::int32_t status = 0;
  std::string output;
  bool timedOut = false;
  bool leftoversEnded = false;
  Clock::duration took{};
};

enum class Way { OneAtATime, AtOnce };

// Each command runs with the limit, one after the other, one at a time
// (runCapturedWithin) or under one watcher, all started together.
std::vector<Ended> runLimited(Way way, const std::vector<std::vector<std::string>>& commands,
                              std::chrono::milliseconds limit) {
  std::vector<Ended> ended(commands.size());
  if (way == Way::OneAtATime) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const auto start = Clock::now();
      LimitedRun limited = runCapturedWithin(findProgram("git"), commands[i], "", {}, limit);
      ended[i] = {limited.run.status, std::string(limited.run.output.text()), limited.timedOut,
                  limited.leftoversEnded, Clock::now() - start};
    }
    return ended;
  }
  RunWatcher watcher(1 << 20);
  watcher.prepareLimits();
  std::deque<WatchedRun> runs;
  const auto start = Clock::now();
  for (const std::vector<std::string>& command : commands) {
    runs.emplace_back(
        CapturedChild(findProgram("git"), command, "", ChildAttachment::Detached, {}));
    runs.back().mode = ReadMode::Unlimited;
    runs.back().clock = RunClock(Clock::now(), limit);
    watcher.watch(runs.back());
  }
  std::size_t left = runs.size();
  while (left > 0)
    for (WatchedRun* run : watcher.waitForEnded(std::nullopt)) {
      --left;
      EXPECT_FALSE(run->failure);
      const std::size_t i = static_cast<std::size_t>(run - &runs[0]);
      ended[i] = {run->status, std::string(run->output.text()), run->timedOut(),
                  run->leftoversEnded(), Clock::now() - start};
    }
  return ended;
}

const std::vector<std::pair<const char*, Way>> WAYS{{"one at a time", Way::OneAtATime},
                                                    {"at once", Way::AtOnce}};

class TreeAtTheLimit : public StandInTest {
protected:
  TempDir dir_;
};

// At the limit SIGTERM reaches every process git started, wherever it went,
// so each ends then, not at the end of the grace: each one here holds the
// pipe until it ends, and ends on SIGTERM.
TEST_F(TreeAtTheLimit, EveryProcessGitStartedGetsSigtermAtTheLimit) {
  // The innermost process makes the file once it is up, and git waits for
  // it: on a busy machine the tree is whole before the limit comes.
  const std::string up = dir_ / "up";
  struct Case {
    const char* name;
    std::vector<std::string> holder;
  };
  const std::vector<Case> cases{
      {"a grandchild", {childStep({"touch:" + up, "sleep:60000"}), "sleep:60000"}},
      {"a grandchild that left git's session",
       {"setsid", childStep({"touch:" + up, "sleep:60000"}), "sleep:60000"}},
      {"a daemon that forked twice (its parent gone)",
       {"setsid", childStep({"touch:" + up, "sleep:60000"})}},
      // Its SIGTERM waits until it is continued.
      {"a stopped child", {"touch:" + up, "kill:" + std::to_string(SIGSTOP), "sleep:60000"}},
  };
  constexpr auto limit = 1000ms;
  for (const auto& [wayName, way] : WAYS)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(wayName) + ", " + c.name);
      std::filesystem::remove(toPath(up));
      const std::vector<Ended> ended = runLimited(
          way, {{"git", outStep("started\n"), childStep(c.holder), "until:" + up, "sleep:60000"}},
          limit);
      EXPECT_TRUE(ended[0].timedOut);
      EXPECT_EQ(ended[0].output, "started\n");
      EXPECT_EQ(ended[0].status, -SIGTERM);
      EXPECT_GE(ended[0].took, limit);
      // Killed at the end of the grace instead, the holder would let go of
      // the pipe 2 s later.
      EXPECT_LT(ended[0].took, limit + KILL_GRACE / 2);
    }
}

// Waits up to the delay for the file: true when it came.
bool appears(const std::filesystem::path& file, std::chrono::milliseconds delay) {
  const auto until = Clock::now() + delay;
  while (Clock::now() < until) {
    if (std::filesystem::exists(file))
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return std::filesystem::exists(file);
}

// A daemon one run left within its limit (a credential cache: a session of
// its own, its output let go, its parent gone, so the tool adopted it) is
// not a later run's: that run's limit leaves it alone.
TEST_F(TreeAtTheLimit, DaemonAnEarlierRunLeftOutlivesALaterRunsLimit) {
  for (const auto& [wayName, way] : WAYS) {
    SCOPED_TRACE(wayName);
    const std::filesystem::path alive = toPath(dir_ / (std::string("alive ") + wayName));
    const std::vector<Ended> ended =
        runLimited(way,
                   {{"git",
                     childStep({"setsid", "closeout", "sleep:3500", "touch:" + alive.string()}),
                     "exit:0"},
                    {"git", "sleep:60000"}},
                   2000ms);
    EXPECT_FALSE(ended[0].timedOut);
    EXPECT_FALSE(ended[0].leftoversEnded);
    EXPECT_TRUE(ended[1].timedOut);
    EXPECT_TRUE(appears(alive, 5000ms));
  }
}

// A git that exited within its limit keeps its status, success or failure;
// the limit ends only what it left holding the output, and what that wrote
// after the limit is not kept.
TEST_F(TreeAtTheLimit, GitThatExitedInTimeKeepsItsResult) {
  for (const auto& [wayName, way] : WAYS)
    for (const int code : {0, 3}) {
      SCOPED_TRACE(std::string(wayName) + ", exit " + std::to_string(code));
      const std::vector<Ended> ended = runLimited(way,
                                                  {{"git", outStep("done\n"), "background:60000",
                                                    "exit:" + std::to_string(code)}},
                                                  2000ms);
      EXPECT_FALSE(ended[0].timedOut);
      EXPECT_TRUE(ended[0].leftoversEnded);
      EXPECT_EQ(ended[0].status, code);
      EXPECT_EQ(ended[0].output, "done\n");
      EXPECT_LT(ended[0].took, 2000ms + KILL_GRACE / 2);
    }
}

} // namespace
} // namespace oxbrel::test
