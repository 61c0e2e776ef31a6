// The record's JSON lines: members, their order and formats, escaping.
#include "record/record_text.h"

#include "record/run_attempts.h"

#include <gtest/gtest.h>

namespace oxbrel {
namespace {

using namespace std::chrono;

// One attempt started on the wall clock at start that took took and ended
// with git's status.
RunAttempts attempt(system_clock::time_point start, steady_clock::duration took,
                    std::int32_t status, bool timedOut = false, bool interrupted = false) {
  RunAttempts attempts;
  attempts.began({}, start);
  attempts.ended(steady_clock::time_point{} + took, status, timedOut, interrupted);
  return attempts;
}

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
  record.written(0, attempt(start, 125ms, 0));
  record.written(1, attempt(start, 2s, -1));
  // git exited 0 just as the limit came: still cut short.
  record.written(2, attempt(start, 1500ms + 900us, 0, true));
  record.written(3, attempt(start, 0ms, -2, false, true));
  // Its look found its conditions not holding: nothing ran.
  RunAttempts passedOver;
  passedOver.began({}, start);
  passedOver.passedOver();
  record.written(5, passedOver);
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
            "{\"entry\":\"passed\",\"result\":\"passed over\",\"status\":null,"
            "\"attempts\":0,\"started\":null,\"seconds\":0}\n");
  // Passed over, nothing is left to do.
  EXPECT_EQ(record.leftToDo(),
            (std::vector<std::string>{"b\"\t\x01", "a", "h\xc3\xa9", "never"}));
  EXPECT_EQ(recordText(RunRecord(ProjectList{})), "");
}

// Why a run failed, from its last attempt; its start and attempts from its
// first.
TEST(RunAttempts, NameWhyARunFailed) {
  const system_clock::time_point start = sys_days{2026y / January / 2};
  EXPECT_EQ(attempt(start, 1s, 0).result(), RunResult::Ok);
  // A git that exited 0 did its work, interrupt or not.
  EXPECT_EQ(attempt(start, 1s, 0, false, true).result(), RunResult::Ok);
  EXPECT_EQ(attempt(start, 1s, 128).result(), RunResult::Failed);
  EXPECT_EQ(attempt(start, 1s, -15, true, true).result(), RunResult::TimedOut);
  EXPECT_EQ(attempt(start, 1s, -2, false, true).result(), RunResult::Interrupted);

  RunAttempts retried;
  retried.began(steady_clock::time_point{} + 1s, start);
  retried.ended(steady_clock::time_point{} + 2s, 1, false, false);
  retried.began(steady_clock::time_point{} + 5s, start + 4s);
  retried.ended(steady_clock::time_point{} + 7s, 0, false, false);
  EXPECT_EQ(retried.count, 2u);
  EXPECT_EQ(retried.started, start);
  EXPECT_EQ(retried.took, 6s);
  EXPECT_EQ(retried.status, 0);
  EXPECT_FALSE(retried.failed());
}

} // namespace
} // namespace oxbrel
