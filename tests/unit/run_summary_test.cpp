// The summary of what became of every entry.
#include "failures/run_summary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace oxbrel {
namespace {

// A written run whose attempts ended so.
struct Written {
  // Counts runs only, so skipped entries shift it from the place in the list.
  std::size_t index;
  RunAttempts attempts;
};

// A timed-out or interrupted run gets status 1 just as a failed one does, so only the flags tell
// the three apart.
Written outcome(std::size_t index, RunResult result) {
  RunAttempts attempts;
  attempts.count = 1;
  attempts.status = result == RunResult::Ok ? 0 : 1;
  attempts.timedOut = result == RunResult::TimedOut;
  attempts.interrupted = result == RunResult::Interrupted;
  return {index, attempts};
}

void write(RunRecord& record, const Written& run) { record.written(run.index, run.attempts); }

TEST(RunSummary, CountsEveryEntryInTheRecordsOrderAndNamesTheOthersInListOrder) {
  // Listed: skipped "gone" twice (places 0 and 5), the rest runs; "beta" is
  // listed twice and fails once.
  const ProjectList projects{"gone", "alpha", "beta", "mirror/linux", "beta", "gone",
                             "delta", "zeta", "eta"};
  // With places 0 and 5 skipped, run 0 is "alpha" at place 1, run 3 the second "beta" at place 4,
  // and run 4 "delta" at place 6.
  RunRecord record(projects, {0, 5});
  write(record, outcome(0, RunResult::Ok));
  write(record, outcome(1, RunResult::Failed));
  write(record, outcome(2, RunResult::TimedOut));
  write(record, outcome(3, RunResult::Ok));
  write(record, outcome(4, RunResult::Interrupted));
  // Run 5, "zeta", is left unwritten on purpose: it gives the "not run" count and line.
  write(record, outcome(6, RunResult::Ok));
  // The counts add up to the list: 3 + 1 + 1 + 1 + 1 + 2 = 9. Entries that went well get no line
  // of their own, and "gone" gets one for each place it is listed at.
  EXPECT_EQ(runSummary(record).text, "9 entries: 3 ok, 1 failed, 1 timed out, 1 interrupted, "
                                "1 not run, 2 skipped\n"
                                "skipped: gone\n"
                                "failed: beta\n"
                                "timed out: mirror/linux\n"
                                "skipped: gone\n"
                                "interrupted: delta\n"
                                "not run: zeta\n");
}

TEST(RunSummary, LeavesCountsOfNoneOut) {
  const ProjectList three{"a", "b", "c"};
  RunRecord done(three);
  for (std::size_t i = 0; i < 3; ++i)
    write(done, outcome(i, RunResult::Ok));
  EXPECT_EQ(runSummary(done).text, "3 entries: 3 ok\n");
  EXPECT_TRUE(runSummary(done).allOk);

  const ProjectList none;
  // With no entries there is no count to give, so the colon goes too.
  EXPECT_EQ(runSummary(RunRecord(none)).text, "0 entries\n");

  const ProjectList one{"only"};
  EXPECT_EQ(runSummary(RunRecord(one)).text, "1 entry: 1 not run\nnot run: only\n");
  // A run never written has not failed, yet it is enough to make allOk false.
  EXPECT_FALSE(runSummary(RunRecord(one)).allOk);
}

// Every word the record gives has its place in the order, so the counts add
// up to the entries.
TEST(RunSummary, KnowsEveryResultTheRecordGives) {
  // One entry for each result: "s" is skipped, so run 0 is "o", and "n", run 4, is never written.
  const ProjectList projects{"s", "o", "f", "t", "i", "n"};
  RunRecord record(projects, {0});
  write(record, outcome(0, RunResult::Ok));
  write(record, outcome(1, RunResult::Failed));
  write(record, outcome(2, RunResult::TimedOut));
  write(record, outcome(3, RunResult::Interrupted));
  // Goes by place in the list, not by run index, so that the skipped entry is looked up too.
  for (std::size_t place = 0; place < projects.size(); ++place)
    EXPECT_NE(std::find(SUMMARY_RESULT_ORDER.begin(), SUMMARY_RESULT_ORDER.end(),
                        entryResult(record, place)),
              SUMMARY_RESULT_ORDER.end())
        << place;
}

} // namespace
} // namespace oxbrel
