// OXBREL_ONLY's conditions and OXBREL_DRY_RUN's one value, and where their
// problems stand among the others.
#include "settings/settings.h"

#include "settings_from.h"

#include <gtest/gtest.h>

#include <map>

namespace oxbrel {
namespace {

using test::Environment;

// Checks how condition text and the dry-run switch are parsed, and how bad values are reported.
// The parser is tested by itself first, with word and branch building the conditions it should
// give; whole environments then go through read, which returns the settings and collects messages
// in the caller's problem list. The settings tests compare both results, because a refused value
// must leave its field at the default as well as add a message.
Settings read(const Environment& environment, ProblemList& problems) {
  return test::settingsFrom(environment, problems);
}

Condition word(ConditionWord word, bool negated = false) { return Condition{word, negated, {}}; }
// The pattern goes in without "branch=" or "!": the negation has a flag of its own.
Condition branch(std::string pattern, bool negated = false) {
  return Condition{ConditionWord::Branch, negated, std::move(pattern)};
}

TEST(ParseConditions, TakesEveryWordAndItsOpposite) {
  // Conditions keep the order of the text and are not weighed against each other:
  // "!upstream,ahead,!ahead" gives three, though the last two can't hold together.
  const std::vector<std::pair<std::string_view, Conditions>> cases{
      {"changed", {word(ConditionWord::Changed)}},
      {"!untracked", {word(ConditionWord::Untracked, true)}},
      {"dirty", {word(ConditionWord::Dirty)}},
      {"clean,behind", {word(ConditionWord::Clean), word(ConditionWord::Behind)}},
      {"!upstream,ahead,!ahead",
       {word(ConditionWord::Upstream, true), word(ConditionWord::Ahead),
        word(ConditionWord::Ahead, true)}},
      {"branch=main", {branch("main")}},
      {"!branch=release/*", {branch("release/*", true)}},
      // The pattern is everything after "=", up to the next comma.
      {"branch==x!,clean", {branch("=x!"), word(ConditionWord::Clean)}},
      {"branch=[!a-c]?*", {branch("[!a-c]?*")}},
      {"branch=HEAD", {branch("HEAD")}},
  };
  for (const auto& [text, conditions] : cases)
    EXPECT_EQ(parseConditions(text), conditions) << text;
}

TEST(ParseConditions, RefusesEmptyUnknownAndPatternlessWords) {
  // One bad part refuses the whole text, so "clean,,ahead" gives nothing despite its two good
  // words. Case and spaces count. The explicit length 6 keeps the NUL after "clean" in the view;
  // without it the view would end at the NUL and hold a valid word.
  for (const std::string_view text : std::vector<std::string_view>{
           "", ",", "clean,", ",clean", "clean,,ahead", "!", "!!clean", "Clean", "clean ",
           " clean", "clean, ahead", "branch", "branch=", "!branch=", "branch:main", "modified",
           "staged", "dirty!", std::string_view("clean\0", 6)})
    EXPECT_EQ(parseConditions(text), std::nullopt) << text;
}

TEST(ReadSettings, OnlyAndDryRunUnsetOrEmptyLeaveTheDefaults) {
  // parseConditions refuses "", yet an empty variable must raise no problem, so emptiness has to
  // be dealt with before the text is parsed.
  for (const Environment& environment :
       {Environment{}, Environment{{"OXBREL_ONLY", ""}, {"OXBREL_DRY_RUN", ""}}}) {
    ProblemList problems;
    const Settings settings = read(environment, problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(settings.only.empty());
    EXPECT_FALSE(settings.dryRun);
  }
  ProblemList problems;
  const Settings settings = read({{"OXBREL_ONLY", "dirty,!branch=main"}, {"OXBREL_DRY_RUN", "1"}},
                                 problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(settings.only, (Conditions{word(ConditionWord::Dirty), branch("main", true)}));
  EXPECT_TRUE(settings.dryRun);
}

// After OXBREL_MISSING's, the dry run's last.
TEST(ReadSettings, ReportsBadOnlyAndDryRunValuesAfterTheMissing) {
  // "ahead,staged" starts with a good word, which must not stay behind in the settings once the
  // second is refused.
  const std::vector<std::pair<std::string, std::string>> values{
      {"clean,", "yes"}, {"branch=", "0"}, {"Dirty", "true"}, {"!", "1 "}, {"ahead,staged", "01"}};
  for (const auto& [only, dryRun] : values) {
    SCOPED_TRACE(only + "|" + dryRun);
    ProblemList problems;
    const Settings settings =
        read({{"OXBREL_DRY_RUN", dryRun}, {"OXBREL_ONLY", only}, {"OXBREL_MISSING", "warn"},
              {"OXBREL_JOBS", "many"}},
             problems);
    // The variables are handed over in the reverse of this order, and one bad value does not stop
    // the reading of the rest. Values are quoted untouched, so "1 " keeps its space.
    EXPECT_EQ(problems,
              (ProblemList{"OXBREL_JOBS must be a number from 0 to 256, not \"many\"",
                           "OXBREL_MISSING must be \"skip\", not \"warn\"",
                           "OXBREL_ONLY must be conditions from changed, untracked, dirty, "
                           "clean, branch=<pattern>, upstream, ahead, behind, each may start "
                           "with \"!\", not \"" + only + "\"",
                           "OXBREL_DRY_RUN must be \"1\", not \"" + dryRun + "\""}));
    EXPECT_TRUE(settings.only.empty());
    EXPECT_FALSE(settings.dryRun);
  }
}

} // namespace
} // namespace oxbrel
