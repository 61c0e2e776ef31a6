// End to end on POSIX: the summary of the failed runs on a terminal
// standard error, in bold red when colours are on.
#include "failure_summary_test.h"

namespace oxbrel::test {
namespace {

const std::string STYLED = "\x1b[1;31m" + std::string(SUMMARY) + "\x1b[m\n";
const std::string PLAIN = std::string(SUMMARY) + "\n";

TEST_F(FailureSummaryTest, OnATerminalStandardErrorInEitherMode) {
  options_.standardErrorTerminal = true;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    options_.environment["NO_COLOR"] = std::nullopt;
    ProcessResult result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, blocks());
    // The progress line of concurrent runs is erased before it.
    EXPECT_TRUE(result.terminal.ends_with(STYLED)) << result.terminal;
    // Plain where colours are off: NO_COLOR, or a dumb terminal, where git
    // shows none either.
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"NO_COLOR", "1"},
                                      {"TERM", "dumb"}}) {
      SCOPED_TRACE(name);
      options_.environment["NO_COLOR"] = std::nullopt;
      options_.environment["TERM"] = "xterm";
      options_.environment[name] = value;
      result = run();
      EXPECT_EQ(result.standardOutput, blocks());
      // After the erased progress line, or alone.
      EXPECT_TRUE(result.terminal == PLAIN || (result.terminal.ends_with(PLAIN) &&
                                               (result.terminal.ends_with("\r" + PLAIN) ||
                                                result.terminal.ends_with("\x1b[K" + PLAIN))))
          << result.terminal;
    }
    options_.environment["TERM"] = "xterm";
  }
}

// On a terminal that shows both, the summary comes after the last block.
TEST_F(FailureSummaryTest, FollowsTheBlocksOnTheSameTerminal) {
  options_.standardOutputTerminal = true;
  options_.standardErrorTerminal = true;
  options_.environment["NO_COLOR"].emplace("1");
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 0);
  std::string shown = blocks();
  shown += PLAIN;
  EXPECT_EQ(result.terminal, shown);
}

// Nothing failed, or standard error is not a terminal: no summary, and
// standard output never holds one.
TEST_F(FailureSummaryTest, AbsentOtherwise) {
  ProcessResult result = run();
  expectResult(result, 0, blocks());
  options_.standardOutputTerminal = true;
  result = run();
  EXPECT_EQ(result.terminal, blocks());
  EXPECT_EQ(result.standardError, "");
  options_.standardOutputTerminal = false;
  options_.standardErrorTerminal = true;
  writeList("a\n");
  result = run();
  EXPECT_EQ(result.terminal, "");
}

// Without the failed list the default run's standard error stays as it was,
// failures or not, in either mode.
TEST_F(FailureSummaryTest, NotWithoutTheFailedList) {
  options_.environment["OXBREL_FAILED"] = std::nullopt;
  options_.standardErrorTerminal = true;
  options_.environment["OXBREL_JOBS"].emplace("1");
  ProcessResult result = run();
  EXPECT_EQ(result.standardOutput, blocks());
  EXPECT_EQ(result.terminal, "");
  options_.environment["OXBREL_JOBS"].emplace("4");
  result = run();
  EXPECT_EQ(result.standardOutput, blocks());
  EXPECT_EQ(result.terminal.find(SUMMARY), std::string::npos) << result.terminal;
}

} // namespace
} // namespace oxbrel::test
