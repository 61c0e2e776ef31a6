// The rules of concurrent runs driven with plain events, no processes: which
// entry starts next, who waits, and which block is ready to be written.
#include "fanout/run_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxbrel {
namespace {

// The table tests keep nothing of their own with an entry.
struct NoPayload {};
using RunPlan = BasicRunPlan<NoPayload>;

// Entries named by their repository: the same letter meets.
RunPlan::Meet sameLetter(const std::string& repositories) {
  return [repositories](std::size_t one, std::size_t other) {
    return repositories.at(one) == repositories.at(other);
  };
}

// What the plan lets start now, joining entries as it asks, the way the
// scheduler does.
StartStep nextToStart(RunPlan& plan) {
  StartStep step = plan.nextStart();
  while (step.kind == StartStep::Kind::Join)
    step = plan.join();
  return step;
}

// Starts everything the plan lets start; returns the entries started.
std::vector<std::size_t> startAll(RunPlan& plan) {
  std::vector<std::size_t> started;
  for (;;) {
    const StartStep step = nextToStart(plan);
    if (step.kind != StartStep::Kind::Start)
      return started;
    plan.started(step.index);
    started.push_back(step.index);
  }
}

// Writes every block that is ready; returns the entries written.
std::vector<std::size_t> writeReady(RunPlan& plan) {
  std::vector<std::size_t> written;
  while (plan.nextBlock().kind == BlockStep::Kind::Write) {
    written.push_back(plan.nextBlock().index);
    plan.written();
  }
  return written;
}

using Indices = std::vector<std::size_t>;

// One turn of the engine's loop: events, then what starts and what is written.
struct Ended {
  std::size_t index;
  std::size_t bytes = 0;
};
struct Turn {
  std::vector<Ended> ended;
  Indices starts;
  Indices written;
};

struct PlanCase {
  std::string name;
  std::string repositories;
  unsigned jobs;
  std::vector<Turn> turns;
};

TEST(RunPlan, StartsWaitsAndWritesInTurns) {
  const std::vector<PlanCase> cases{
      {"up to jobs at once, blocks in list order", "abcd", 2,
       {{{}, {0, 1}, {}}, {{{1}}, {2}, {}}, {{{0}}, {3}, {0, 1}}, {{{3}, {2}}, {}, {2, 3}}}},
      {"one repository takes its turns in list order", "aab", 3,
       {{{}, {0, 2}, {}}, {{{2}}, {}, {}}, {{{0}}, {1}, {0}}, {{{1}}, {}, {1, 2}}}},
      {"entries wait ahead, later ones start", "aaba", 4,
       {{{}, {0, 2}, {}}, {{{0}}, {1}, {0}}, {{{1}}, {3}, {1}}, {{{3}, {2}}, {}, {2, 3}}}},
      {"a waiting entry starts before a later one joins", "aabc", 2,
       {{{}, {0, 2}, {}}, {{{0}}, {1}, {0}}, {{{2}}, {3}, {}}, {{{1}, {3}}, {}, {1, 2, 3}}}},
      // Ended runs behind the front hold a window: nothing new joins.
      {"held bytes stop new entries", "abcd", 3,
       {{{}, {0, 1, 2}, {}},
        {{{1, UNREAD_WINDOW / 2}, {2, UNREAD_WINDOW / 2}}, {}, {}},
        {{{0}}, {3}, {0, 1, 2}},
        {{{3}}, {}, {3}}}},
      {"held bytes under the window", "abc", 2,
       {{{}, {0, 1}, {}}, {{{1, UNREAD_WINDOW / 2}}, {2}, {}}, {{{0}, {2}}, {}, {0, 1, 2}}}},
  };
  for (const PlanCase& planCase : cases) {
    SCOPED_TRACE(planCase.name);
    RunPlan plan(planCase.repositories.size(), planCase.jobs, sameLetter(planCase.repositories));
    for (std::size_t turn = 0; turn < planCase.turns.size(); ++turn) {
      SCOPED_TRACE("turn " + std::to_string(turn));
      const Turn& expected = planCase.turns[turn];
      for (const Ended& ended : expected.ended)
        plan.ended(ended.index, ended.bytes, false);
      const Indices written = writeReady(plan);
      EXPECT_EQ(startAll(plan), expected.starts);
      EXPECT_EQ(written, expected.written);
    }
    EXPECT_EQ(plan.running(), 0u);
    EXPECT_FALSE(plan.front());
  }
}

TEST(RunPlan, NoMoreThanSixtyFourWaitAhead) {
  // One repository listed 70 times, then another.
  std::string repositories(70, 'a');
  repositories += 'b';
  RunPlan plan(repositories.size(), 8, sameLetter(repositories));
  // The first runs; 64 wait behind it and hold up the 'b' entry.
  EXPECT_EQ(startAll(plan), Indices{0});
  RunPlan small(4, 8, sameLetter("aaab"), UNREAD_WINDOW, 2);
  EXPECT_EQ(startAll(small), Indices{0});
  small.ended(0, 0, false);
  EXPECT_EQ(writeReady(small), Indices{0});
  // 1 starts; 2 waits; 3 may join now.
  EXPECT_EQ(startAll(small), (Indices{1, 3}));
}

TEST(RunPlan, AnEntryWaitsBehindAnEarlierWaitingOne) {
  // A superproject listed between two of its submodules: the second
  // submodule meets only the waiting superproject, and still waits for it.
  const RunPlan::Meet superproject = [](std::size_t one, std::size_t other) {
    return one == 1 || other == 1;
  };
  RunPlan plan(3, 3, superproject);
  EXPECT_EQ(startAll(plan), Indices{0});
  plan.ended(0, 0, false);
  EXPECT_EQ(writeReady(plan), Indices{0});
  EXPECT_EQ(startAll(plan), Indices{1});
  plan.ended(1, 0, false);
  EXPECT_EQ(startAll(plan), Indices{2});
}

TEST(RunPlan, TheFrontRunIsReadToItsEnd) {
  RunPlan plan(3, 3, sameLetter("abc"));
  ASSERT_EQ(startAll(plan), (Indices{0, 1, 2}));
  EXPECT_TRUE(plan.readsToEnd(0));
  EXPECT_FALSE(plan.readsToEnd(1));
  plan.ended(0, 10, false);
  ASSERT_EQ(plan.nextBlock().kind, BlockStep::Kind::Write);
  // The next one is going: it is read to its end from now on.
  EXPECT_EQ(plan.written(), std::optional<std::size_t>(1));
  plan.ended(1, 0, false);
  plan.ended(2, 0, false);
  EXPECT_EQ(plan.heldBytes(), 2 * PENDING_RUN_OVERHEAD);
  // The next one has ended: nothing more to read.
  EXPECT_EQ(plan.written(), std::nullopt);
  EXPECT_EQ(plan.heldBytes(), PENDING_RUN_OVERHEAD);
  EXPECT_EQ(plan.written(), std::nullopt);
  EXPECT_EQ(plan.heldBytes(), 0u);
}

TEST(RunPlan, AShortageIsTriedAgainAfterAnEnd) {
  RunPlan plan(3, 3, sameLetter("abc"));
  ASSERT_EQ(nextToStart(plan).index, 0u);
  plan.started(0);
  const StartStep step = nextToStart(plan);
  ASSERT_EQ(step.kind, StartStep::Kind::Start);
  ASSERT_EQ(step.index, 1u);
  EXPECT_TRUE(plan.shortage(1));
  EXPECT_EQ(plan.nextStart().kind, StartStep::Kind::None);
  plan.ended(0, 0, false);
  // Tried again first, in its place.
  EXPECT_EQ(startAll(plan), (Indices{1, 2}));
}

TEST(RunPlan, AShortageWithNothingGoingIsAFailedStart) {
  RunPlan plan(2, 2, sameLetter("ab"));
  ASSERT_EQ(nextToStart(plan).index, 0u);
  EXPECT_FALSE(plan.shortage(0));
  EXPECT_EQ(startAll(plan), Indices{});
  EXPECT_EQ(plan.nextBlock().kind, BlockStep::Kind::StartFailed);
  EXPECT_EQ(plan.startFailureRaised(), Indices{});
  EXPECT_EQ(plan.nextBlock().kind, BlockStep::Kind::None);
}

TEST(RunPlan, AFailedStartEndsTheStartsAfterItAndIsRaisedInItsTurn) {
  RunPlan plan(4, 4, sameLetter("aabc"));
  ASSERT_EQ(nextToStart(plan).index, 0u);
  plan.started(0);
  // 1 waits for 0; 2 joins and fails to start.
  ASSERT_EQ(nextToStart(plan).index, 2u);
  plan.startFailed(2);
  EXPECT_EQ(startAll(plan), Indices{});
  plan.ended(0, 0, false);
  // An earlier waiting entry still starts; nothing after the failure does.
  EXPECT_EQ(writeReady(plan), Indices{0});
  EXPECT_EQ(startAll(plan), Indices{1});
  plan.ended(1, 0, false);
  EXPECT_EQ(writeReady(plan), Indices{1});
  EXPECT_EQ(plan.nextBlock().kind, BlockStep::Kind::StartFailed);
  EXPECT_EQ(plan.nextBlock().index, 2u);
  EXPECT_EQ(plan.startFailureRaised(), Indices{});
  EXPECT_EQ(plan.nextBlock().kind, BlockStep::Kind::None);
  EXPECT_FALSE(plan.front());
}

TEST(RunPlan, AFailedRunStopsStartsAndBlocksAtItsTurn) {
  RunPlan plan(5, 3, sameLetter("abcde"));
  ASSERT_EQ(startAll(plan), (Indices{0, 1, 2}));
  plan.ended(1, 0, true);
  EXPECT_EQ(startAll(plan), Indices{});
  // The block before it still goes out.
  plan.ended(0, 0, false);
  EXPECT_EQ(writeReady(plan), Indices{0});
  ASSERT_EQ(plan.nextBlock().kind, BlockStep::Kind::RunFailed);
  EXPECT_EQ(plan.nextBlock().index, 1u);
  // What still runs is no longer needed.
  EXPECT_EQ(plan.stopBlocks(), Indices{2});
  plan.ended(2, 0, false);
  EXPECT_EQ(plan.nextBlock().kind, BlockStep::Kind::None);
  EXPECT_EQ(plan.startedNotWritten(), (Indices{1, 2}));
}

TEST(RunPlan, AnInterruptStopsStartsButNotTheBlocksOfStartedRuns) {
  RunPlan plan(4, 2, sameLetter("abcd"));
  ASSERT_EQ(startAll(plan), (Indices{0, 1}));
  plan.stopStarts();
  plan.ended(1, 0, false);
  EXPECT_EQ(startAll(plan), Indices{});
  plan.ended(0, 0, false);
  EXPECT_EQ(writeReady(plan), (Indices{0, 1}));
  EXPECT_EQ(plan.running(), 0u);
  // The entries never joined are left to do.
  EXPECT_FALSE(plan.front());
  EXPECT_EQ(plan.startedNotWritten(), Indices{});
}

// ---- retries and halting ----

using namespace std::chrono_literals;
const RunPlan::TimePoint T0 = RunPlan::TimePoint{} + 1000s;

StartStep nextToStartAt(RunPlan& plan, RunPlan::TimePoint now) {
  StartStep step = plan.nextStart(now);
  while (step.kind == StartStep::Kind::Join)
    step = plan.join();
  return step;
}

std::vector<std::size_t> startAllAt(RunPlan& plan, RunPlan::TimePoint now) {
  std::vector<std::size_t> started;
  for (StartStep step = nextToStartAt(plan, now); step.kind == StartStep::Kind::Start;
       step = nextToStartAt(plan, now)) {
    plan.started(step.index);
    started.push_back(step.index);
  }
  return started;
}

// The blocks in order as the scheduler takes them: "w3" written, "n3" never
// run; up to the first that is not ready.
std::vector<std::string> takeBlocks(RunPlan& plan) {
  std::vector<std::string> taken;
  for (BlockStep step = plan.nextBlock();
       step.kind == BlockStep::Kind::Write || step.kind == BlockStep::Kind::NotRun;
       step = plan.nextBlock()) {
    std::string name(1, step.kind == BlockStep::Kind::Write ? 'w' : 'n');
    name += std::to_string(step.index);
    taken.push_back(name);
    plan.written();
  }
  return taken;
}

using Blocks = std::vector<std::string>;

TEST(RunPlan, ARetryHoldsNoSlotKeepsItsPlaceAndStartsWhenDue) {
  RunPlan plan(4, 2, sameLetter("abac"));
  ASSERT_EQ(startAllAt(plan, T0), (Indices{0, 1}));
  EXPECT_TRUE(plan.retry(0, 10, T0 + 1s));
  EXPECT_EQ(plan.running(), 1u);
  EXPECT_EQ(plan.heldBytes(), 10 + PENDING_RUN_OVERHEAD);
  EXPECT_EQ(plan.nextRetry(), T0 + 1s);
  // Its slot goes to an entry of another repository; the one of its own
  // repository waits behind it.
  EXPECT_EQ(startAllAt(plan, T0), Indices{3});
  plan.ended(1, 0, false);
  plan.ended(3, 0, false);
  // Its block's place comes first still.
  EXPECT_EQ(takeBlocks(plan), Blocks{});
  EXPECT_EQ(startAllAt(plan, T0 + 999ms), Indices{});
  EXPECT_EQ(startAllAt(plan, T0 + 1s), Indices{0});
  EXPECT_FALSE(plan.nextRetry());
  // The new attempt's output replaces the last; it is the front: read to
  // its end.
  EXPECT_EQ(plan.heldBytes(), 2 * PENDING_RUN_OVERHEAD);
  EXPECT_TRUE(plan.readsToEnd(0));
  plan.ended(0, 0, false);
  EXPECT_EQ(takeBlocks(plan), (Blocks{"w0", "w1"}));
  EXPECT_EQ(startAllAt(plan, T0 + 2s), Indices{2});
  plan.ended(2, 0, false);
  EXPECT_EQ(takeBlocks(plan), (Blocks{"w2", "w3"}));
  EXPECT_EQ(plan.running(), 0u);
  EXPECT_EQ(plan.heldBytes(), 0u);
}

// An interrupt or a failure in a pause, or a start failed before its turn:
// it is not tried again, and its last attempt is its block.
TEST(RunPlan, ARetryThatCannotComeEndsWithItsLastAttempt) {
  {
    SCOPED_TRACE("starts stop in the pause");
    RunPlan plan(3, 3, sameLetter("abc"));
    ASSERT_EQ(startAllAt(plan, T0), (Indices{0, 1, 2}));
    EXPECT_TRUE(plan.retry(1, 0, T0 + 1s));
    plan.stopStarts();
    EXPECT_FALSE(plan.nextRetry());
    EXPECT_EQ(startAllAt(plan, T0 + 5s), Indices{});
    plan.ended(0, 0, false);
    EXPECT_EQ(takeBlocks(plan), (Blocks{"w0", "w1"}));
    EXPECT_EQ(plan.startedNotWritten(), Indices{2});
    // Its end after the stop is no retry.
    EXPECT_FALSE(plan.retry(2, 0, T0 + 1s));
    EXPECT_EQ(takeBlocks(plan), (Blocks{"w2"}));
    EXPECT_EQ(plan.running(), 0u);
  }
  {
    SCOPED_TRACE("an earlier start fails");
    // 1 waits for 0's repository while 2 runs and fails.
    RunPlan plan(3, 3, sameLetter("aab"));
    ASSERT_EQ(startAllAt(plan, T0), (Indices{0, 2}));
    EXPECT_TRUE(plan.retry(2, 0, T0 + 1s));
    plan.ended(0, 0, false);
    EXPECT_EQ(takeBlocks(plan), Blocks{"w0"});
    ASSERT_EQ(nextToStartAt(plan, T0).index, 1u);
    plan.startFailed(1);
    EXPECT_FALSE(plan.nextRetry());
    EXPECT_EQ(startAllAt(plan, T0 + 1s), Indices{});
    EXPECT_EQ(plan.nextBlock().kind, BlockStep::Kind::StartFailed);
    EXPECT_EQ(plan.startedNotWritten(), Indices{2});
  }
}

TEST(RunPlan, AHaltStopsStartsAndPassesOverWhatNeverRan) {
  for (const bool halt : {false, true}) {
    SCOPED_TRACE(halt ? "halt" : "no halt");
    // 2 waits for 0's repository while 3 runs.
    RunPlan plan(5, 3, sameLetter("abacd"), UNREAD_WINDOW, WAITING_AHEAD, halt);
    ASSERT_EQ(startAllAt(plan, T0), (Indices{0, 1, 3}));
    plan.ended(1, 0, false);
    plan.failedForGood();
    EXPECT_EQ(startAllAt(plan, T0), halt ? Indices{} : Indices{4});
    // The runs going finish; their blocks go out in list order.
    plan.ended(3, 0, false);
    plan.ended(0, 0, false);
    if (halt) {
      EXPECT_EQ(takeBlocks(plan), (Blocks{"w0", "w1", "n2", "w3"}));
      EXPECT_FALSE(plan.front());
      EXPECT_EQ(startAllAt(plan, T0), Indices{});
    } else {
      EXPECT_EQ(takeBlocks(plan), (Blocks{"w0", "w1"}));
      EXPECT_EQ(startAllAt(plan, T0), Indices{2});
    }
  }
}

TEST(RunPlan, AHaltEndsTheRetriesWaiting) {
  RunPlan plan(3, 3, sameLetter("abc"), UNREAD_WINDOW, WAITING_AHEAD, true);
  ASSERT_EQ(startAllAt(plan, T0), (Indices{0, 1, 2}));
  EXPECT_TRUE(plan.retry(0, 0, T0 + 1s));
  plan.ended(1, 0, false);
  plan.failedForGood();
  EXPECT_FALSE(plan.nextRetry());
  EXPECT_FALSE(plan.retry(2, 0, T0 + 1s));
  EXPECT_EQ(takeBlocks(plan), (Blocks{"w0", "w1", "w2"}));
}

} // namespace
} // namespace oxbrel
