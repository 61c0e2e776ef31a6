// The tool's settings: each variable's accepted texts, and the problems of
// the rest in their fixed order.
#include "settings/settings.h"

#include "settings_from.h"

#include <gtest/gtest.h>

#include <map>

namespace oxbrel {
namespace {

using test::Environment;

// A braced list of name and value pairs becomes the Environment here, so a test can write its
// variables in place. The map sorts them by name and the lookup asks by name, so the order a test
// lists them in never reaches the reader.
Settings read(const Environment& environment, ProblemList& problems) {
  return test::settingsFrom(environment, problems);
}

// Leading zeros add nothing to the value: the thirteen characters of "0000000000256" still give
// 256. The bound is therefore on the number, and a check on the text's length could not stand in
// for it.
TEST(ParseJobCount, TakesDecimalNumbersFromZeroTo256) {
  const std::vector<std::pair<std::string_view, unsigned>> counts{
      {"0", 0}, {"1", 1}, {"2", 2}, {"15", 15}, {"256", 256}, {"007", 7}, {"0000000000256", 256}};
  for (const auto& [text, count] : counts)
    EXPECT_EQ(parseJobCount(text), count) << text;
}

// 257 is the first number past the bound. The twenty nines are more than 64 bits hold, so an
// overflow has to end as a refusal and not as a wrapped, smaller count. The last text is built
// with its length, because a view made from the literal alone would stop at the NUL and be the
// good text "4".
TEST(ParseJobCount, RefusesEverythingElse) {
  for (const std::string_view text : std::vector<std::string_view>{"", "257", "1000", "99999999999999999999", "-1", "+4", " 4", "4 ", "4\n", "4.0", "1e2",
        "0x10", "four", "\xd9\xa4" /* an Arabic-Indic digit */, std::string_view("4\0", 2)})
    EXPECT_EQ(parseJobCount(text), std::nullopt) << text;
}

// Zero is refused however it is spelled, unlike in a job count. No retries is what an unset
// variable gives, so a text that is present has to ask for at least one.
TEST(ParseRetryCount, TakesDecimalNumbersFromOneToTenOnly) {
  const std::vector<std::pair<std::string_view, unsigned>> counts{
      {"1", 1}, {"3", 3}, {"10", 10}, {"03", 3}};
  for (const auto& [text, count] : counts)
    EXPECT_EQ(parseRetryCount(text), count) << text;
  for (const std::string_view text :
       std::vector<std::string_view>{"", "0", "00", "11", "256", "-1", "+2", " 2", "2 ", "2.0",
                                     "three", "99999999999999999999"})
    EXPECT_EQ(parseRetryCount(text), std::nullopt) << text;
}

// The decimals count by their place: "2.5" is 2500 ms, "0.25" is 250 and "0.001" is 1, the
// shortest limit there is. "604800.000" is still exactly the longest one, since its decimals add
// nothing.
TEST(ParseTimeLimit, TakesSecondsWithUpToThreeDecimals) {
  const std::vector<std::pair<std::string_view, long long>> limits{
      {"30", 30000}, {"2.5", 2500}, {"0.25", 250}, {"0.001", 1}, {"1.000", 1000},
      {"604800", 604800000}, {"604800.000", 604800000}, {"007", 7000}, {"00000000000000000001", 1000}};
  for (const auto& [text, milliseconds] : limits)
    EXPECT_EQ(parseTimeLimit(text), std::chrono::milliseconds(milliseconds)) << text;
}

// A fourth decimal is refused, not rounded away, as "0.0001" and "1.2345" show. The upper bound
// covers the decimals too: "604800.001" is one millisecond over. A point needs digits on both
// sides, so "1." and ".5" both fail.
TEST(ParseTimeLimit, RefusesEverythingElse) {
  for (const std::string_view text : std::vector<std::string_view>{
           "", "0", "0.0", "0.0001", "-1", "+1", "5s", "1e3", " 5", "5 ", "1.", ".5", "1.2345",
           "604801", "604800.001", "99999999999999999999999", "1..2", "1.2.3", "0x10",
           std::string_view("1\0", 2)})
    EXPECT_EQ(parseTimeLimit(text), std::nullopt) << text;
}

// The two environments differ for the lookup: a name missing from the map gives no value, while an
// empty one gives an empty string. Both have to end in the same settings and without a problem.
TEST(ReadSettings, UnsetAndEmptyVariablesLeaveTheDefaults) {
  for (const Environment& environment :
       {Environment{}, Environment{{"OXBREL_JOBS", ""}, {"OXBREL_LABEL", ""}, {"OXBREL_TIMEOUT", ""},
                                   {"OXBREL_LIST", ""}, {"OXBREL_FAILED", ""},
                                   {"OXBREL_STATUS", ""}, {"OXBREL_RECORD", ""},
                                   {"OXBREL_HALT", ""}, {"OXBREL_RETRY", ""},
                                   {"OXBREL_EMPTY", ""}, {"OXBREL_MISSING", ""},
                                   {"OXBREL_STREAM", ""}, {"OXBREL_SUMMARY", ""}}}) {
    ProblemList problems;
    const Settings settings = read(environment, problems);
    EXPECT_TRUE(problems.empty());
    // The default is one job, not zero; zero is a value of its own that OXBREL_JOBS accepts.
    EXPECT_EQ(settings.jobs, 1u);
    EXPECT_EQ(settings.label, LabelStyle::None);
    EXPECT_FALSE(settings.timeLimit);
    EXPECT_FALSE(settings.listPath);
    EXPECT_FALSE(settings.failedPath);
    EXPECT_FALSE(settings.statusTellsFailures);
    EXPECT_FALSE(settings.recordPath);
    EXPECT_FALSE(settings.halt);
    EXPECT_EQ(settings.retries, 0u);
    EXPECT_FALSE(settings.hideEmpty);
    EXPECT_FALSE(settings.skipMissing);
    EXPECT_FALSE(settings.stream);
    EXPECT_FALSE(settings.summary);
  }
}

TEST(ReadSettings, TakesEveryGoodValue) {
  ProblemList problems;
  const Settings settings =
      read({{"OXBREL_JOBS", "0"}, {"OXBREL_LABEL", "header"}, {"OXBREL_TIMEOUT", "2.5"},
            {"OXBREL_LIST", "-"}, {"OXBREL_FAILED", "failed.list"},
            {"OXBREL_STATUS", "failures"}, {"OXBREL_RECORD", "runs.jsonl"},
            {"OXBREL_HALT", "1"}, {"OXBREL_RETRY", "10"}},
           problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(settings.jobs, 0u);
  EXPECT_EQ(settings.label, LabelStyle::Header);
  // An assertion that ends the test here, because the next two lines dereference the optional and
  // must not run when it is empty.
  ASSERT_TRUE(settings.timeLimit);
  EXPECT_EQ(settings.timeLimit->duration, std::chrono::milliseconds(2500));
  // The limit keeps the text as it was written beside the parsed duration, so "2.5" is still there
  // next to its 2500 ms.
  EXPECT_EQ(settings.timeLimit->text, "2.5");
  EXPECT_EQ(settings.listPath, "-");
  EXPECT_EQ(settings.failedPath, "failed.list");
  EXPECT_TRUE(settings.statusTellsFailures);
  EXPECT_EQ(settings.recordPath, "runs.jsonl");
  EXPECT_TRUE(settings.halt);
  EXPECT_EQ(settings.retries, 10u);
  // A variable holds one label style at a time, so the second style needs a read of its own.
  EXPECT_EQ(read({{"OXBREL_LABEL", "prefix"}}, problems).label, LabelStyle::Prefix);
  const Settings shown = read({{"OXBREL_EMPTY", "hide"}, {"OXBREL_MISSING", "skip"}}, problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(shown.hideEmpty);
  EXPECT_TRUE(shown.skipMissing);
  const Settings told = read({{"OXBREL_STREAM", "1"}, {"OXBREL_SUMMARY", "1"}}, problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(told.stream);
  EXPECT_TRUE(told.summary);
}

// The expected order has the timeout before the status. Neither the listing below, which has the
// status first, nor the map's sorting by name would give that, so the order has to come from the
// reader.
TEST(ReadSettings, ReportsEveryBadValueInDocumentedOrder) {
  ProblemList problems;
  const Settings settings = read(
      {{"OXBREL_STATUS", "Failures"}, {"OXBREL_TIMEOUT", "5s"}, {"OXBREL_LABEL", "Prefix"},
       {"OXBREL_JOBS", "many"}},
      problems);
  // Comparing the whole list checks wording, order and number at once: a problem too many fails as
  // surely as one missing.
  EXPECT_EQ(problems,
            (ProblemList{"OXBREL_JOBS must be a number from 0 to 256, not \"many\"",
                         "OXBREL_LABEL must be \"prefix\" or \"header\", not \"Prefix\"",
                         "OXBREL_TIMEOUT must be a number of seconds from 0.001 to 604800, not \"5s\"",
                         "OXBREL_STATUS must be \"failures\", not \"Failures\""}));
  // A refused value leaves its setting at the default, so "many" still means one job, and the
  // reading goes on to the variables after it.
  EXPECT_EQ(settings.jobs, 1u);
  EXPECT_EQ(settings.label, LabelStyle::None);
  EXPECT_FALSE(settings.timeLimit);
  EXPECT_FALSE(settings.statusTellsFailures);
  // Only "failures" itself asks for the failing status.
  for (const char* value : {"1", "failure", "failures ", "yes"}) {
    // A new list for each value, so that the comparison below sees the problem of this value
    // alone.
    ProblemList more;
    EXPECT_FALSE(read({{"OXBREL_STATUS", value}}, more).statusTellsFailures) << value;
    EXPECT_EQ(more, (ProblemList{std::string("OXBREL_STATUS must be \"failures\", not \"") +
                                 value + "\""}));
  }
}

// Between the record's and the empty runs' problems, the halt's before the
// retries'.
TEST(ReadSettings, ReportsBadHaltAndRetryValuesAfterTheStatus) {
  // Both texts of each pair are bad. "0" does not switch the halt off but is refused, and "01" is
  // refused as well, because the halt's value is compared as text and not as a number.
  const std::vector<std::pair<std::string, std::string>> values{
      {"yes", "0"}, {"true", "11"}, {"0", "three"}, {"1 ", "-1"}, {"01", "2.5"}};
  for (const auto& [halt, retry] : values) {
    // The bar between the two texts makes a stray space visible in a failure message, as in "1
    // |-1".
    SCOPED_TRACE(halt + "|" + retry);
    ProblemList problems;
    // The status and the empty runs' variable are bad as well, so the two problems under test have
    // a neighbour on either side that pins their place.
    const Settings settings =
        read({{"OXBREL_EMPTY", "show"}, {"OXBREL_RETRY", retry}, {"OXBREL_HALT", halt},
              {"OXBREL_STATUS", "yes"}},
             problems);
    EXPECT_EQ(problems,
              (ProblemList{"OXBREL_STATUS must be \"failures\", not \"yes\"",
                           "OXBREL_HALT must be \"1\", not \"" + halt + "\"",
                           "OXBREL_RETRY must be a number of retries from 1 to 10, not \"" +
                               retry + "\"",
                           "OXBREL_EMPTY must be \"hide\", not \"show\""}));
    EXPECT_FALSE(settings.halt);
    EXPECT_EQ(settings.retries, 0u);
  }
}

// The one word each exactly; these variables' problems come last.
TEST(ReadSettings, ReportsBadEmptyAndMissingValuesLast) {
  // The second pair gives each variable the other's word, which must not pass. "1" is refused too,
  // although other switches take it.
  const std::vector<std::pair<std::string, std::string>> values{
      {"Hide", "SKIP"}, {"skip", "hide"}, {"hide ", " skip"}, {"show", "warn"}, {"1", "1"}};
  for (const auto& [empty, missing] : values) {
    SCOPED_TRACE(empty + "|" + missing);
    ProblemList problems;
    const Settings settings = read(
        {{"OXBREL_MISSING", missing}, {"OXBREL_EMPTY", empty}, {"OXBREL_JOBS", "many"}}, problems);
    EXPECT_EQ(problems, (ProblemList{"OXBREL_JOBS must be a number from 0 to 256, not \"many\"",
                                     "OXBREL_EMPTY must be \"hide\", not \"" + empty + "\"",
                                     "OXBREL_MISSING must be \"skip\", not \"" + missing + "\""}));
    EXPECT_FALSE(settings.hideEmpty);
    EXPECT_FALSE(settings.skipMissing);
  }
}

// "1" each exactly, after the dry run's problem.
TEST(ReadSettings, ReportsBadStreamAndSummaryValuesAfterTheDryRun) {
  // The third pair has the good text with a space after or before it: nothing is trimmed before
  // the comparison.
  const std::vector<std::pair<std::string, std::string>> values{
      {"yes", "on"}, {"0", "2"}, {"1 ", " 1"}, {"true", "01"}};
  for (const auto& [stream, summary] : values) {
    SCOPED_TRACE(stream + "|" + summary);
    ProblemList problems;
    // By name the dry run would sort before the missing variable, yet its problem is expected
    // after it, so this too tells the reader's order from the map's.
    const Settings settings = read(
        {{"OXBREL_SUMMARY", summary}, {"OXBREL_STREAM", stream}, {"OXBREL_MISSING", "warn"},
         {"OXBREL_DRY_RUN", "yes"}},
        problems);
    EXPECT_EQ(problems, (ProblemList{"OXBREL_MISSING must be \"skip\", not \"warn\"",
                                     "OXBREL_DRY_RUN must be \"1\", not \"yes\"",
                                     "OXBREL_STREAM must be \"1\", not \"" + stream + "\"",
                                     "OXBREL_SUMMARY must be \"1\", not \"" + summary + "\""}));
    EXPECT_FALSE(settings.stream);
    EXPECT_FALSE(settings.summary);
  }
}

} // namespace
} // namespace oxbrel
