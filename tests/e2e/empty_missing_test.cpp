// End to end: OXBREL_EMPTY=hide leaves out the blocks of clean runs without
// output, OXBREL_MISSING=skip runs a list whose entries are not all there;
// each label style, one at a time and with runs at once.
#include "tool_run.h"

#include <tuple>

namespace oxbrel::test {
namespace {

using JobsSetting = std::optional<std::string>;

std::string jobsName(const JobsSetting& jobs) { return jobs ? "Jobs" + *jobs : "JobsUnset"; }

// The bytes of the same runs in one label style.
struct StyleCase {
  const char* name;
  std::optional<std::string> label;
  // a prints "x", b nothing, c nothing and fails, d prints "y".
  std::string shown;
  std::string hidden;
  // e writes "w" to its standard error only, then b.
  std::string errorOnlyHidden;
  // a prints "x", b prints "y", the other entries skipped.
  std::string ranPast;
  // a prints "x" and fails, b prints "y", the other entries skipped.
  std::string ranPastFailure;
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

const auto STYLE_CASES = ::testing::Values(
    StyleCase{.name = "Default",
              .label = std::nullopt,
              .shown = "x\n\n\nError in c\n\ny\n\n",
              .hidden = "x\n\nError in c\n\ny\n\n",
              .errorOnlyHidden = "w\n\n",
              .ranPast = "x\n\ny\n\n",
              .ranPastFailure = "Error in a\nx\n\ny\n\n"},
    StyleCase{.name = "Prefix",
              .label = "prefix",
              .shown = "a: x\nError in c\nd: y\n",
              .hidden = "a: x\nError in c\nd: y\n",
              .errorOnlyHidden = "e: w\n",
              .ranPast = "a: x\nb: y\n",
              .ranPastFailure = "Error in a\na: x\nb: y\n"},
    StyleCase{.name = "Header",
              .label = "header",
              .shown = "==> a <==\nx\n\n==> b <==\n\n==> c <==\nError in c\n\n==> d <==\ny\n\n",
              .hidden = "==> a <==\nx\n\n==> c <==\nError in c\n\n==> d <==\ny\n\n",
              .errorOnlyHidden = "==> e <==\nw\n\n",
              .ranPast = "==> a <==\nx\n\n==> b <==\ny\n\n",
              .ranPastFailure = "==> a <==\nError in a\nx\n\n==> b <==\ny\n\n"});
const auto JOBS_SETTINGS = ::testing::Values(JobsSetting{}, JobsSetting{"4"});

class EveryStyleAndMode : public ToolTest,
                          public ::testing::WithParamInterface<std::tuple<StyleCase, JobsSetting>> {
protected:
  EveryStyleAndMode() {
    options_.environment["OXBREL_LABEL"] = style().label;
    options_.environment["OXBREL_JOBS"] = std::get<1>(GetParam());
  }
  const StyleCase& style() const { return std::get<0>(GetParam()); }
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<StyleCase, JobsSetting>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + jobsName(std::get<1>(info.param));
}

using HideEmpty = EveryStyleAndMode;

// A failed run shows even without output; a run with output shows as
// always, output on standard error alone being output too; the failed list
// is as without the variable.
TEST_P(HideEmpty, LeavesOutOnlyCleanRunsWithoutOutput) {
  writeStepsProject("a", {outStep("x\n")});
  writeStepsProject("b", {"exit:0"});
  writeStepsProject("c", {"exit:1"});
  writeStepsProject("d", {outStep("y\n")});
  writeStepsProject("e", {errStep("w\n")});
  writeList("a\nb\nc\nd\n");
  expectResult(runTool({"file:steps"}), 0, textMode(style().shown));

  options_.environment["OXBREL_EMPTY"] = "hide";
  options_.environment["OXBREL_FAILED"] = "failed";
  expectResult(runTool({"file:steps"}), 0, textMode(style().hidden));
  EXPECT_EQ(readFile(dir_ / "failed"), "c\n");

  writeList("e\nb\n");
  expectResult(runTool({"file:steps"}), 0, textMode(style().errorOnlyHidden));
  writeList("b\nb\n");
  expectResult(runTool({"file:steps"}), 0, "");
}

using SkipMissing = EveryStyleAndMode;

// Whatever is not a git project is named on standard error and left to do;
// the rest runs in list order.
TEST_P(SkipMissing, RunsTheOtherEntriesInListOrder) {
  writeStepsProject("a", {outStep("x\n")});
  writeStepsProject("b", {outStep("y\n")});
  makeDirectory(dir_ / "plain");
  writeList("gone\na\nplain\n ./gone \nb\n");
  options_.environment["OXBREL_MISSING"] = "skip";
  const std::string skipped = "gone is not git project dir, skipped\n"
                              "plain is not git project dir, skipped\n"
                              "./gone is not git project dir, skipped\n";
  expectResult(runTool({"file:steps"}), 0, textMode(style().ranPast), textMode(skipped));

  options_.environment["OXBREL_FAILED"] = "failed";
  writeStepsProject("a", {outStep("x\n"), "exit:1"});
  expectResult(runTool({"file:steps"}), 0, textMode(style().ranPastFailure), textMode(skipped));
  EXPECT_EQ(readFile(dir_ / "failed"), "gone\na\nplain\n./gone\n");
}

// With nothing left to run no git starts, so none need be found; every
// entry is left to do.
TEST_P(SkipMissing, EveryEntryMissingRunsNothing) {
  makeDirectory(dir_ / "empty");
  options_.environment["PATH"] = hostPath(dir_ / "empty");
  options_.environment["OXBREL_MISSING"] = "skip";
  options_.environment["OXBREL_FAILED"] = "failed";
  writeList("gone\nalso gone\ngone\n");
  expectResult(runTool({"status"}), 0, "",
               textMode("gone is not git project dir, skipped\n"
                        "also gone is not git project dir, skipped\n"
                        "gone is not git project dir, skipped\n"));
  EXPECT_EQ(readFile(dir_ / "failed"), "gone\nalso gone\ngone\n");
}

INSTANTIATE_TEST_SUITE_P(Styles, HideEmpty, ::testing::Combine(STYLE_CASES, JOBS_SETTINGS),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Styles, SkipMissing, ::testing::Combine(STYLE_CASES, JOBS_SETTINGS),
                         caseName);

class EmptyMissingValues : public ToolTest {};

// Anything but the one word is a problem, after the other settings' and
// before the list's; skipping takes away no other problem, and a bad value
// skips nothing.
TEST_F(EmptyMissingValues, OtherValuesAreProblemsOfTheInvocation) {
  writeStepsProject("a", {outStep("ran\n")});
  writeList("a\ngone\n");
  const struct {
    std::optional<std::string> empty, missing;
    std::string problems;
  } cases[] = {
      {"Hide", std::nullopt,
       "OXBREL_EMPTY must be \"hide\", not \"Hide\"\ngone is not git project dir\n"},
      {" hide", "skip", "OXBREL_EMPTY must be \"hide\", not \" hide\"\n"},
      {"skip", "hide",
       "OXBREL_EMPTY must be \"hide\", not \"skip\"\nOXBREL_MISSING must be \"skip\", not \"hide\"\n"
       "gone is not git project dir\n"},
      {std::nullopt, "SKIP", "OXBREL_MISSING must be \"skip\", not \"SKIP\"\ngone is not git project dir\n"},
      {"hide", "skip ", "OXBREL_MISSING must be \"skip\", not \"skip \"\ngone is not git project dir\n"},
      {std::nullopt, "warn", "OXBREL_MISSING must be \"skip\", not \"warn\"\ngone is not git project dir\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problems);
    options_.environment["OXBREL_EMPTY"] = c.empty;
    options_.environment["OXBREL_MISSING"] = c.missing;
    expectResult(runTool({"file:steps"}), 1, textMode(std::string(REPORT_HEAD) + c.problems));
  }

  options_.environment["OXBREL_EMPTY"] = "x";
  options_.environment["OXBREL_MISSING"] = "skip";
  options_.environment["OXBREL_TIMEOUT"] = "0";
  expectResult(runTool({}), 1,
               textMode(std::string(REPORT_HEAD) + "No parameters given\n" +
                        "OXBREL_TIMEOUT must be a number of seconds from 0.001 to 604800, not \"0\"\n" +
                        "OXBREL_EMPTY must be \"hide\", not \"x\"\n"));
}

} // namespace
} // namespace oxbrel::test
