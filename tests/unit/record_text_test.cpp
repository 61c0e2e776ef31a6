// The record's JSON lines: members, their order and formats, escaping.
#include "failures/record_text.h"

#include <gtest/gtest.h>

namespace oxbrel {
namespace {

using namespace std::chrono;

TEST(UtcTimestamp, HasMillisecondsAndTheZone) {
  const std::vector<std::pair<system_clock::time_point, std::string>> cases{
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      // Cut, not rounded: .9999 stays in its millisecond.
      {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999900us, "2024-02-29T23:59:59.999Z"},
      {sys_days{2026y / December / 26} + 3h + 4min + 5s + 60ms, "2026-12-26T03:04:05.060Z"},
  };
  for (const auto& [when, text] : cases)
    EXPECT_EQ(utcTimestamp(when), text);
}

// Every entry has its line, in list order; one never written is "not run";
// control characters and quotes in an entry are escaped, other UTF-8 kept.
TEST(RecordText, OneLinePerEntryInListOrder) {
  const ProjectList projects{"a", "b\"\t\x01", "a", "h\xc3\xa9", "never", "passed"};
  RunRecord record(projects);
  const system_clock::time_point start = sys_days{2026y / January / 2} + 1h + 2min + 3s + 4ms;
  record.written({0, false, RunResult::Ok, 0, 1, start, 125ms});
  record.written({1, true, RunResult::Failed, -1, 1, start, 2s});
  record.written({2, true, RunResult::TimedOut, 1, 1, start, 1500ms + 900us});
  record.written({3, true, RunResult::Interrupted, -2, 1, start, 0ms});
  record.written(passedOverOutcome(5));
  EXPECT_EQ(recordText(record),
            "{\"entry\":\"a\",\"result\":\"ok\",\"status\":0,\"attempts\":1,"
            "\"started\":\"2026-01-02T01:02:03.004Z\",\"seconds\":0.125}\n"
            "{\"entry\":\"b\\\"\\t\\u0001\",\"result\":\"failed\",\"status\":-1,\"attempts\":1,"
            "\"started\":\"2026-01-02T01:02:03.004Z\",\"seconds\":2.0}\n"
            "{\"entry\":\"a\",\"result\":\"timed out\",\"status\":1,\"attempts\":1,"
            "\"started\":\"2026-01-02T01:02:03.004Z\",\"seconds\":1.5}\n"
            "{\"entry\":\"h\xc3\xa9\",\"result\":\"interrupted\",\"status\":-2,\"attempts\":1,"
            "\"started\":\"2026-01-02T01:02:03.004Z\",\"seconds\":0.0}\n"
            "{\"entry\":\"never\",\"result\":\"not run\",\"status\":null,\"attempts\":0,"
            "\"started\":null,\"seconds\":0}\n"
            "{\"entry\":\"passed\",\"result\":\"passed over\",\"status\":null,\"attempts\":0,"
            "\"started\":null,\"seconds\":0}\n");
  // Passed over, nothing is left to do.
  EXPECT_EQ(record.leftToDo(), (std::vector<std::string>{"b\"\t\x01", "a", "h\xc3\xa9", "never"}));
  EXPECT_EQ(recordText(RunRecord(ProjectList{})), "");
}

TEST(ResultOf, NamesWhyARunFailed) {
  EXPECT_EQ(resultOf(0, false, false), RunResult::Ok);
  // A git that exited 0 did its work, interrupt or not.
  EXPECT_EQ(resultOf(0, false, true), RunResult::Ok);
  EXPECT_EQ(resultOf(128, false, false), RunResult::Failed);
  EXPECT_EQ(resultOf(-15, true, true), RunResult::TimedOut);
  EXPECT_EQ(resultOf(-2, false, true), RunResult::Interrupted);
}

} // namespace
} // namespace oxbrel
