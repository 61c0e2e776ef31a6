// End to end: OXBREL_SUMMARY's lines on standard error at the end, in both
// modes, whatever became of the entries.
#include "tool_run.h"

namespace oxbrel::test {
namespace {

using Variables = std::map<std::string, std::string>;

struct SummaryCase {
  const char* name;
  Variables variables;
  std::string list;
  // Standard error: what comes before the summary, then the summary.
  std::string before;
  std::string summary;
};

void PrintTo(const SummaryCase& c, std::ostream* stream) { *stream << c.name; }

const std::vector<SummaryCase> CASES{
    {"all ok", {}, "a\nb\na\n", "", "3 entries: 3 ok\n"},
    {"empty list", {}, "", "", "0 entries\n"},
    {"failures, a limit and skipped entries",
     {{"OXBREL_TIMEOUT", "4"}, {"OXBREL_MISSING", "skip"}},
     "a\nbad\nhang\ngone\nbad\n",
     "gone is not git project dir, skipped\n",
     "5 entries: 1 ok, 2 failed, 1 timed out, 1 skipped\n"
     "failed: bad\ntimed out: hang\nskipped: gone\nfailed: bad\n"},
    {"with the failed list, one summary",
     {{"OXBREL_FAILED", "failed.list"}, {"OXBREL_STREAM", "1"}},
     "bad\na\n",
     "",
     "2 entries: 1 ok, 1 failed\nfailed: bad\n"},
};

class Summary : public ToolTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(Summary, SaysWhatBecameOfEveryEntry) {
  const SummaryCase& c = GetParam();
  writeStepsProject("a", {outStep("one\n")});
  writeStepsProject("b", {outStep("two\n")});
  writeStepsProject("bad", {errStep("bad\n"), "exit:3"});
  writeStepsProject("hang", {"sleep:60000"});
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    options_.environment["OXBREL_SUMMARY"] = "1";
    for (const auto& [name, value] : c.variables)
      options_.environment[name] = value;
    writeList(c.list);
    const ProcessResult result = runTool({"file:steps"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardError, textMode(c.before + c.summary));
    // Standard output is as without it.
    options_.environment["OXBREL_SUMMARY"] = std::nullopt;
    EXPECT_EQ(runTool({"file:steps"}).standardOutput, result.standardOutput);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Summary, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Halted, what never started is not run.
TEST_F(ToolTest, SummaryAfterAHalt) {
  writeStepsProject("bad", {"exit:1"});
  writeStepsProject("a", {outStep("one\n")});
  writeList("bad\na\n");
  options_.environment["OXBREL_SUMMARY"] = "1";
  options_.environment["OXBREL_HALT"] = "1";
  expectResult(runTool({"file:steps"}), 0, textMode("Error in bad\n\n"),
               textMode("2 entries: 1 failed, 1 not run\nfailed: bad\nnot run: a\n"));
}

// After a failure of the tool, after its report, as far as it knows: git
// cannot be found, so nothing ran.
TEST_F(ToolTest, SummaryAfterTheFailureReport) {
  writeStepsProject("a", {outStep("one\n")});
  writeStepsProject("b", {outStep("two\n")});
  writeList("a\nb\n");
  makeDirectory(dir_ / "empty");
  options_.environment["PATH"] = hostPath(dir_ / "empty");
  options_.environment["OXBREL_SUMMARY"] = "1";
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    expectResult(runTool({"file:steps"}), 1, "",
                 textMode("\nFailed to spawn new process (" + programNotFoundText() +
                          ")\n2 entries: 2 not run\nnot run: a\nnot run: b\n"));
  }
}

// On a terminal in the failure summary's style; plain with NO_COLOR.
TEST_F(ToolTest, SummaryOnATerminal) {
  writeStepsProject("bad", {"exit:1"});
  writeStepsProject("a", {outStep("one\n")});
  writeList("a\nbad\n");
  options_.environment["OXBREL_SUMMARY"] = "1";
  options_.environment["OXBREL_FAILED"] = "failed.list";
  options_.environment["NO_COLOR"] = std::nullopt;
  options_.standardErrorTerminal = true;
  ProcessResult result = runTool({"file:steps"});
  EXPECT_EQ(result.terminal.find("runs failed"), std::string::npos) << result.terminal;
  EXPECT_NE(result.terminal.find("2 entries: 1 ok, 1 failed"), std::string::npos)
      << result.terminal;
  options_.environment["NO_COLOR"] = "1";
  result = runTool({"file:steps"});
  EXPECT_EQ(result.terminal, "2 entries: 1 ok, 1 failed\nfailed: bad\n");
}

} // namespace
} // namespace oxbrel::test
