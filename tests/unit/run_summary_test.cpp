// The summary of what became of every entry.
#include "failures/run_summary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace oxbrel {
namespace {

RunOutcome outcome(std::size_t index, RunResult result) {
  return RunOutcome{index, result != RunResult::Ok, result, result == RunResult::Ok ? 0 : 1};
}

TEST(RunSummary, CountsEveryEntryInTheRecordsOrderAndNamesTheOthersInListOrder) {
  // Listed: skipped "gone" twice (places 0 and 5), the rest runs; "beta" is
  // listed twice and fails once.
  const ProjectList projects{"gone", "alpha", "beta", "mirror/linux", "beta", "gone",
                             "delta", "zeta", "eta"};
  RunRecord record(projects, {0, 5});
  record.written(outcome(0, RunResult::Ok));
  record.written(outcome(1, RunResult::Failed));
  record.written(outcome(2, RunResult::TimedOut));
  record.written(outcome(3, RunResult::Ok));
  record.written(outcome(4, RunResult::Interrupted));
  record.written(outcome(6, RunResult::Ok));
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
    done.written(outcome(i, RunResult::Ok));
  EXPECT_EQ(runSummary(done).text, "3 entries: 3 ok\n");
  EXPECT_TRUE(runSummary(done).allOk);

  const ProjectList none;
  EXPECT_EQ(runSummary(RunRecord(none)).text, "0 entries\n");

  const ProjectList one{"only"};
  EXPECT_EQ(runSummary(RunRecord(one)).text, "1 entry: 1 not run\nnot run: only\n");
  EXPECT_FALSE(runSummary(RunRecord(one)).allOk);
}

// Every word the record gives has its place in the order, so the counts add
// up to the entries.
TEST(RunSummary, KnowsEveryResultTheRecordGives) {
  const ProjectList projects{"s", "o", "f", "t", "i", "n"};
  RunRecord record(projects, {0});
  record.written(outcome(0, RunResult::Ok));
  record.written(outcome(1, RunResult::Failed));
  record.written(outcome(2, RunResult::TimedOut));
  record.written(outcome(3, RunResult::Interrupted));
  for (std::size_t place = 0; place < projects.size(); ++place)
    EXPECT_NE(std::find(SUMMARY_RESULT_ORDER.begin(), SUMMARY_RESULT_ORDER.end(),
                        entryResult(record, place)),
              SUMMARY_RESULT_ORDER.end())
        << place;
}

} // namespace
} // namespace oxbrel
