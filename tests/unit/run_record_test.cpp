// Which runs are left to do and which failed, and the summary line.
#include "failures/run_record.h"

#include <gtest/gtest.h>

namespace oxbrel {
namespace {

// One attempt that ended with git's status.
RunAttempts endedWith(std::int32_t status) {
  RunAttempts attempts;
  attempts.began({}, {});
  attempts.ended({}, status, false, false);
  return attempts;
}

using Entries = std::vector<std::string>;

// Failed and never-written runs are left to do, each in its place, an entry
// listed twice once for each of its runs.
TEST(RunRecord, KeepsListOrderAndDuplicates) {
  const ProjectList projects{"a", "b", "c", "b", "d"};
  RunRecord record(projects);
  EXPECT_EQ(record.leftToDo(), projects);
  record.written(0, endedWith(0));
  record.written(1, endedWith(1));
  record.written(3, endedWith(1));
  record.written(2, endedWith(0));
  EXPECT_EQ(record.leftToDo(), (Entries{"b", "b", "d"}));
  EXPECT_EQ(record.failedRuns(), (Entries{"b", "b"}));
  EXPECT_EQ(listText(record.leftToDo()), "b\nb\nd\n");
  EXPECT_EQ(listText({}), "");
}

// A skipped entry is left to do in its place without running: the runs are
// the other entries, counted among themselves, and the summary counts them
// alone.
TEST(RunRecord, LeavesSkippedEntriesToDoInTheirPlace) {
  const ProjectList projects{"gone", "a", "b", "gone", "c"};
  RunRecord record(projects, {0, 3});
  EXPECT_EQ(record.runs(), (ProjectList{"a", "b", "c"}));
  EXPECT_EQ(record.runCount(), 3u);
  EXPECT_EQ(record.skipped(), (Entries{"gone", "gone"}));
  EXPECT_EQ(record.leftToDo(), projects);
  record.written(0, endedWith(0));
  record.written(1, endedWith(1));
  record.written(2, endedWith(0));
  EXPECT_EQ(record.leftToDo(), (Entries{"gone", "b", "gone"}));
  EXPECT_EQ(record.failedRuns(), (Entries{"b"}));
  EXPECT_EQ(failureSummary(record), "1 of 3 runs failed: b");

  const ProjectList allGone{"x", "y"};
  RunRecord none(allGone, {0, 1});
  EXPECT_EQ(none.runs(), ProjectList{});
  EXPECT_EQ(none.leftToDo(), allGone);
  EXPECT_EQ(failureSummary(none), std::nullopt);
}

struct SummaryCase {
  std::size_t listed;
  std::size_t failed;
  std::optional<std::string> expected;
};

TEST(FailureSummary, NamesTheFirstTenFailedEntries) {
  const std::vector<SummaryCase> cases{
      {3, 0, std::nullopt},
      {30, 2, "2 of 30 runs failed: p0, p1"},
      {10, 10, "10 of 10 runs failed: p0, p1, p2, p3, p4, p5, p6, p7, p8, p9"},
      {12, 11, "11 of 12 runs failed: p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, and 1 more"},
      {40, 25, "25 of 40 runs failed: p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, and 15 more"},
  };
  for (const SummaryCase& c : cases) {
    ProjectList projects;
    for (std::size_t i = 0; i < c.listed; ++i)
      projects.push_back(std::string(1, 'p').append(std::to_string(i)));
    RunRecord record(projects);
    for (std::size_t i = 0; i < c.listed; ++i)
      record.written(i, endedWith(i < c.failed ? 1 : 0));
    EXPECT_EQ(failureSummary(record), c.expected) << c.listed << " " << c.failed;
  }
}

// Runs never written (the tool stopped first) are left to do but did not
// fail: the summary names only runs whose git failed.
TEST(FailureSummary, LeavesOutRunsNotWritten) {
  const ProjectList projects{"a", "b", "c"};
  RunRecord record(projects);
  EXPECT_EQ(failureSummary(record), std::nullopt);
  record.written(1, endedWith(1));
  EXPECT_EQ(failureSummary(record), "1 of 3 runs failed: b");
}

} // namespace
} // namespace oxbrel
