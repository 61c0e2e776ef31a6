// End to end: outputs past what a run keeps in memory pass whole, from the
// file that held them, in every label style, one at a time and at once; a
// folder that cannot hold them fails the run that needed it, after every
// earlier block.
#include "tool_run.h"

#include "common/held_output.h"

namespace oxbrel::test {
namespace {

using JobsSetting = std::optional<std::string>;

// Past what one output keeps in memory.
const std::size_t LARGE = HELD_IN_MEMORY + HELD_IN_MEMORY / 2;

// Every line of output (a last piece without LF is one too) behind its label.
std::string prefixed(const std::string& project, std::string_view output) {
  std::string lines;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    lines += project + ": " + std::string(output.substr(0, end)) + "\n";
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  return lines;
}

struct StyleCase {
  const char* name;
  std::optional<std::string> label;
  bool hideEmpty;
};
void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class LargeOutput : public ToolTest,
                    public ::testing::WithParamInterface<std::tuple<StyleCase, JobsSetting>> {
protected:
  LargeOutput() { options_.environment["OXBREL_JOBS"] = std::get<1>(GetParam()); }

  // The block as each style makes it.
  std::string block(const std::string& project, int status, const std::string& output) const {
    const StyleCase& style = std::get<0>(GetParam());
    if (style.hideEmpty && status == 0 && output.empty())
      return "";
    const std::string failed = status != 0 ? "Error in " + project + "\n" : "";
    if (style.label == "prefix")
      return failed + prefixed(project, output);
    const std::string header = style.label == "header" ? "==> " + project + " <==\n" : "";
    return header + failed + output + "\n";
  }
};

// Two large outputs in a row, the first of a failed git, between small and
// empty ones: every byte in order.
TEST_P(LargeOutput, PassesWholeInItsPlace) {
  const StyleCase& style = std::get<0>(GetParam());
  options_.environment["OXBREL_LABEL"] = style.label;
  options_.environment["OXBREL_EMPTY"] =
      style.hideEmpty ? std::optional<std::string>("hide") : std::nullopt;
  const std::string pattern = standInPattern(LARGE);
  writeStepsProject("a", {outStep("first\n")});
  writeStepsProject("big", {"bytes:" + std::to_string(LARGE), "exit:1"});
  writeStepsProject("e", {"exit:0"});
  writeStepsProject("c", {"bytes:" + std::to_string(LARGE)});
  writeStepsProject("z", {outStep("last\n")});
  writeList("a\nbig\ne\nc\nz\n");
  const ProcessResult result = runTool({"file:steps"});
  const std::string expected = block("a", 0, "first\n") + block("big", 1, pattern) +
                               block("e", 0, "") + block("c", 0, pattern) + block("z", 0, "last\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standardOutput.size(), textMode(expected).size());
  EXPECT_TRUE(result.standardOutput == textMode(expected)) << "the bytes differ";
  EXPECT_EQ(result.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargeOutput,
    ::testing::Combine(::testing::Values(StyleCase{"Default", std::nullopt, false},
                                         StyleCase{"Prefix", "prefix", false},
                                         StyleCase{"HeaderEmptyHidden", "header", true}),
                       ::testing::Values(JobsSetting{}, JobsSetting{"2"})),
    [](const auto& info) {
      const JobsSetting& jobs = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + (jobs ? "Jobs" + *jobs : "JobsUnset");
    });

class LargeOutputRun : public ToolTest, public ::testing::WithParamInterface<JobsSetting> {
protected:
  LargeOutputRun() { options_.environment["OXBREL_JOBS"] = GetParam(); }
};

// The limit's line comes after all that the run wrote in time.
TEST_P(LargeOutputRun, TimedOutMarkFollowsTheWholeOutput) {
  const std::string pattern = standInPattern(LARGE);
  writeStepsProject("a", {outStep("first\n")});
  writeStepsProject("big", {"bytes:" + std::to_string(LARGE), "sleep:60000"});
  writeStepsProject("c", {outStep("last\n")});
  writeList("a\nbig\nc\n");
  // Far more than writing the output takes on a busy machine.
  options_.environment["OXBREL_TIMEOUT"] = "5";
  const ProcessResult result = runTool({"file:steps"});
  const std::string expected = "first\n\nError in big\n" + pattern +
                               (pattern.back() == '\n' ? "" : "\n") +
                               "Timed out after 5 s\n\nlast\n\n";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standardOutput.size(), textMode(expected).size());
  EXPECT_TRUE(result.standardOutput == textMode(expected)) << "the bytes differ";
}

// A temporary folder that is not there fails the run whose output needed
// it, with the system's text and the project named; what came before it is
// written, nothing of it or after it.
TEST_P(LargeOutputRun, AFolderThatCannotHoldItFailsTheRunThatNeedsIt) {
  const std::string missing = dir_ / "missing";
  for (const char* name : {"TMPDIR", "TMP", "TEMP"})
    options_.environment[name] = missing;
  writeStepsProject("a", {outStep("first\n")});
  writeStepsProject("big", {"bytes:" + std::to_string(LARGE)});
  writeStepsProject("c", {outStep("last\n")});
  writeList("a\nbig\nc\n");
  const ProcessResult result = runTool({"file:steps"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardOutput, textMode("first\n\n"));
  const std::string head = textMode("\nFailed to hold the output in a temporary file in ");
  EXPECT_EQ(result.standardError.substr(0, head.size()), head) << result.standardError;
  EXPECT_NE(result.standardError.find(textMode(")\nWhile running git in big\n")), std::string::npos)
      << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(Jobs, LargeOutputRun, ::testing::Values(JobsSetting{}, JobsSetting{"2"}),
                         [](const auto& info) { return info.param ? "Jobs" + *info.param : "JobsUnset"; });

} // namespace
} // namespace oxbrel::test
