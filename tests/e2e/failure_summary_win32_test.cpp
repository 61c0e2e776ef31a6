// End to end on Windows: the summary of the failed runs on a console
// standard error, and nothing on one when nothing failed.
#include "failure_summary_test.h"

namespace oxbrel::test {
namespace {

TEST_F(FailureSummaryTest, OnAConsoleStandardErrorInEitherMode) {
  options_.standardErrorTerminal = true;
  options_.environment["NO_COLOR"].emplace("1");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    writeList("a\nb\nc\n");
    ProcessResult result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, textMode(blocks()));
    EXPECT_EQ(result.terminal, std::string(SUMMARY) + "\n");
    writeList("a\n");
    result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.terminal, "");
    // Without the failed list, no summary.
    writeList("a\nb\nc\n");
    options_.environment["OXBREL_FAILED"] = std::nullopt;
    result = run();
    EXPECT_EQ(result.terminal, "");
    options_.environment["OXBREL_FAILED"].emplace(dir_ / "failed");
  }
}

} // namespace
} // namespace oxbrel::test
