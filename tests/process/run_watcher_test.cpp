// RunWatcher against stand-in gits running at once: how far each output is
// read in each mode, that a run held at its window ends only once its mode
// lets it, and the status of every run.
#include "stand_in_run.h"

#include "process/program_search.h"
#include "process/run_watcher.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>

namespace oxbrel::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t WINDOW = 100000;

class RunWatcherTest : public StandInTest {
protected:
  WatchedRun& start(const std::vector<std::string>& steps, ReadMode mode) {
    std::vector<std::string> command{"git"};
    command.insert(command.end(), steps.begin(), steps.end());
    runs_.emplace_back(
        CapturedChild(findProgram("git"), command, "", ChildAttachment::Detached, {}));
    runs_.back().mode = mode;
    return runs_.back();
  }

  // Hands back ended runs until every run in wanted has ended, or fails the
  // test after a minute. Returns every run that ended meanwhile.
  std::vector<WatchedRun*> waitFor(RunWatcher& watcher, const std::vector<WatchedRun*>& wanted) {
    std::vector<WatchedRun*> ended;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto done = [&] {
      return std::all_of(wanted.begin(), wanted.end(), [&](WatchedRun* run) {
        return std::find(ended.begin(), ended.end(), run) != ended.end();
      });
    };
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "runs did not end";
        break;
      }
      for (WatchedRun* run : watcher.waitForEnded(1000ms))
        ended.push_back(run);
    }
    return ended;
  }

  // Before any watcher: a run must outlive the watcher watching it.
  std::deque<WatchedRun> runs_;
};

struct WatchedCase {
  const char* name;
  std::vector<std::string> steps;
  ReadMode mode;
  // The mode the run is switched to once every other run has ended; only a
  // run held at its window needs one to end.
  std::optional<ReadMode> then;
  std::string output;
  std::int32_t status;
};

// Every case runs at the same time under one watcher, as the scheduler's
// runs do.
TEST_F(RunWatcherTest, ReadsEachRunAsItsModeAllows) {
  const std::vector<WatchedCase> cases{
      {.name = "unlimited, more than a pipe holds",
       .steps = {"bytes:3M", "exit:2"},
       .mode = ReadMode::Unlimited,
       .then = {},
       .output = standInPattern(3 << 20),
       .status = 2},
      {.name = "unlimited, nothing written",
       .steps = {},
       .mode = ReadMode::Unlimited,
       .then = {},
       .output = "",
       .status = 0},
      {.name = "window, output within it",
       .steps = {outStep("small\n"), "exit:1"},
       .mode = ReadMode::Window,
       .then = {},
       .output = "small\n",
       .status = 1},
      // At the window the pipe is left unread, its end of data too.
      {.name = "window filled exactly",
       .steps = {"bytes:100000", "exit:4"},
       .mode = ReadMode::Window,
       .then = ReadMode::Unlimited,
       .output = standInPattern(WINDOW),
       .status = 4},
      {.name = "window passed, then unlimited",
       .steps = {"bytes:3M"},
       .mode = ReadMode::Window,
       .then = ReadMode::Unlimited,
       .output = standInPattern(3 << 20),
       .status = 0},
      {.name = "window passed, then discarded",
       .steps = {"bytes:3M", "exit:5"},
       .mode = ReadMode::Window,
       .then = ReadMode::Discard,
       .output = standInPattern(WINDOW),
       .status = 5},
      {.name = "discarded from the start",
       .steps = {"bytes:3M", "exit:3"},
       .mode = ReadMode::Discard,
       .then = {},
       .output = "",
       .status = 3},
  };

  std::vector<WatchedRun*> free;
  std::vector<WatchedRun*> held;
  for (const WatchedCase& c : cases)
    (c.then ? held : free).push_back(&start(c.steps, c.mode));
  RunWatcher watcher(WINDOW);
  for (WatchedRun& run : runs_)
    watcher.watch(run);

  std::vector<WatchedRun*> ended = waitFor(watcher, free);
  // The held runs' gits wait on their full pipes: nothing ends meanwhile.
  for (WatchedRun* run : watcher.waitForEnded(300ms))
    ended.push_back(run);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].then) {
      EXPECT_EQ(std::count(ended.begin(), ended.end(), &runs_[i]), 0)
          << cases[i].name << ": ended at its window";
    }
  }

  for (std::size_t i = 0; i < cases.size(); ++i)
    if (cases[i].then)
      watcher.setMode(runs_[i], *cases[i].then);
  waitFor(watcher, held);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const WatchedRun& run = runs_[i];
    ASSERT_FALSE(run.failure);
    EXPECT_EQ(run.output.size(), cases[i].output.size());
    EXPECT_TRUE(run.output.text() == cases[i].output) << "output differs";
    EXPECT_EQ(run.status, cases[i].status);
  }
}

// More runs at once than a wait function takes handles: each still ends,
// with its own output and status.
TEST_F(RunWatcherTest, ManyRunsAtOnceEachEndWithItsOwnResult) {
  constexpr int COUNT = 70;
  for (int i = 0; i < COUNT; ++i)
    start({outStep(std::to_string(i)), "exit:" + std::to_string(i)}, ReadMode::Window);
  RunWatcher watcher(WINDOW);
  std::vector<WatchedRun*> all;
  for (WatchedRun& run : runs_) {
    watcher.watch(run);
    all.push_back(&run);
  }
  const std::vector<WatchedRun*> ended = waitFor(watcher, all);
  EXPECT_EQ(ended.size(), all.size()) << "a run was handed back twice";
  for (int i = 0; i < COUNT; ++i) {
    EXPECT_EQ(runs_[static_cast<std::size_t>(i)].output.text(), std::to_string(i));
    EXPECT_EQ(runs_[static_cast<std::size_t>(i)].status, i);
  }
}

} // namespace
} // namespace oxbrel::test
