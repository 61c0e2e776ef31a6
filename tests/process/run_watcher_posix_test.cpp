// The watcher on POSIX: what it gives a run's pipe and its exit, and what
// it costs while it waits.
#include "stand_in_run.h"

#include "process/program_search.h"
#include "process/run_watcher.h"

#include <chrono>
#include <ctime>
#include <deque>
#include <thread>

namespace oxbrel::test {
namespace {

using namespace std::chrono_literals;

class WatcherOnPosix : public StandInTest {
protected:
  TempDir dir_;
};

// The processor time the test's own process has used.
std::chrono::nanoseconds processorTime() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A run whose git let its output go some time before it exited is told of
// its exit; once it is handed back, that notice no longer wakes the watcher,
// which waits for the other run without using a processor.
TEST_F(WatcherOnPosix, IdlesOnceARunWithAnExitNoticeEnded) {
  RunWatcher watcher(1 << 20);
  std::deque<WatchedRun> runs;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"git", "closeout", "sleep:200"},
        std::vector<std::string>{"git", "sleep:1500"}}) {
    runs.emplace_back(
        CapturedChild(findProgram("git"), command, "", ChildAttachment::Detached, {}));
    runs.back().mode = ReadMode::Unlimited;
    watcher.watch(runs.back());
  }
  std::vector<WatchedRun*> ended;
  while (ended.empty())
    ended = watcher.waitForEnded(std::nullopt);
  ASSERT_EQ(ended.front(), &runs[0]);
  const auto used = processorTime();
  while (watcher.waitForEnded(std::nullopt).empty()) {
  }
  // About 1.3 s of waiting; spinning on the first run's notice would use
  // nearly all of it.
  EXPECT_LT(processorTime() - used, 300ms);
}

// Only the run read to its end gets the wide pipe when it fills a read: a
// run read up to its window that fills one too keeps the system's, or many
// held runs would each park a wide pipe's worth in the user's share of pipe
// memory. Each run's first read here finds its pipe full: the test waits
// until the git has filled it.
TEST_F(WatcherOnPosix, OnlyTheRunReadToItsEndGetsTheWidePipe) {
  RunWatcher watcher(1 << 22);
  std::deque<WatchedRun> runs;
  for (const ReadMode mode : {ReadMode::Unlimited, ReadMode::Window}) {
    const std::filesystem::path filled =
        toPath(dir_ / (mode == ReadMode::Unlimited ? "filled front" : "filled held"));
    // The system's pipe holds 64 KiB: the git writes that much, says so,
    // then more.
    runs.emplace_back(CapturedChild(
        findProgram("git"), {"git", "bytes:64K", "touch:" + filled.string(), "bytes:256K"}, "",
        ChildAttachment::Detached, {}));
    runs.back().mode = mode;
    watcher.watch(runs.back());
    while (!std::filesystem::exists(filled))
      std::this_thread::sleep_for(5ms);
  }
  for (std::size_t left = runs.size(); left > 0;)
    left -= watcher.waitForEnded(std::nullopt).size();
  EXPECT_TRUE(runs[0].pipeWidened);
  EXPECT_FALSE(runs[1].pipeWidened);
  EXPECT_EQ(runs[1].output.size(), 320u * 1024u);
}

} // namespace
} // namespace oxbrel::test
