// End to end: standard output that is full, on a terminal or redirected, on
// both targets.
#include "tool_run.h"

#include <optional>

namespace oxbrel::test {
namespace {

// A project list of `count` entries that do not exist: a refused report of
// about 52 bytes per entry.
std::string missingProjects(int count) {
  std::string list;
  for (int i = 0; i < count; ++i)
    list += "no-such-project-directory-" + std::to_string(1000 + i) + "\n";
  return list;
}

struct FullCase {
  const char* name;
  // Contents of ./project.list; none: no list anywhere.
  std::optional<std::string> list;
  // The tool's arguments (the stand-in's steps); with a list of missing
  // projects, the refused report.
  std::vector<std::string> arguments;
  // What standard error gets, before text-mode translation.
  std::string standardError;
};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

const std::string FLUSH_FAILURE = "Failed to flush stdout: No space left on device\n";
const std::string WRITE_FAILURE = "\nEnforcement failed (No space left on device)\n";

class FullOutput : public ToolTest, public ::testing::WithParamInterface<FullCase> {
protected:
  FullOutput() { options_.standardOutputPath = hostPath("/dev/full"); }
};

// Output that fits the 16384-byte buffer fails only at the final flush;
// more fails in writeLine, whose report is then the only one. Either way
// the status is 1 and the run never counts as a success.
TEST_P(FullOutput, FailsWithStatusOneAndTheSystemText) {
  makeGitProject(dir_ / "a");
  if (GetParam().list)
    writeList(*GetParam().list);
  expectResult(runTool(GetParam().arguments), 1, "", textMode(GetParam().standardError));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullOutput,
    ::testing::Values(
        FullCase{"SmallReport", std::nullopt, {}, FLUSH_FAILURE},
        FullCase{"SmallRunOutput", "a\n", {outStep("fine\n")}, FLUSH_FAILURE},
        // Between 8 KiB and 16 KiB in about 230 lines: a smaller buffer, or
        // a flush at each line, fails before the end.
        FullCase{"ReportThatFillsMostOfTheBuffer", missingProjects(230), {}, FLUSH_FAILURE},
        FullCase{"RunOutputThatFillsMostOfTheBuffer", "a\n", {"bytes:12000"}, FLUSH_FAILURE},
        FullCase{"LargeReport", missingProjects(1000), {}, WRITE_FAILURE},
        FullCase{"LargeRunOutput", "a\n", {"bytes:100000"}, WRITE_FAILURE}),
    [](const auto& info) { return std::string(info.param.name); });

// The same output reaches a file exactly, at and around the buffer's size.
TEST_F(ToolTest, OutputAroundTheBufferSizeArrivesExactly) {
  makeGitProject(dir_ / "a");
  writeList("a\n");
  for (const std::size_t size : {16383, 16384, 16385, 3 * 16384}) {
    SCOPED_TRACE(size);
    expectResult(runTool({"bytes:" + std::to_string(size)}), 0,
                 textMode(standInPattern(size) + "\n"));
  }
}

class TerminalOutput : public ToolTest {
protected:
  TerminalOutput() { options_.standardOutputTerminal = true; }
};

TEST_F(TerminalOutput, RefusedRunReachesTheTerminal) {
  const ProcessResult result = runTool({});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.terminal.find("\nNo project list found\n"), std::string::npos) << result.terminal;
  EXPECT_EQ(result.standardOutput, "");
}

// A terminal sees each project's block when its git ends, not at the end.
TEST_F(TerminalOutput, EachBlockArrivesWhenItsProjectEnds) {
  makeGitProject(dir_ / "a");
  writeList("a\na\n");
  const ProcessResult result = runTool({outStep("block\n"), "sleep:600"});
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(result.terminal, "block\n\nblock\n\n");
  // The first whole block is on the terminal well before the second run is
  // over. A console is watched by polling, so a line may show in parts.
  std::string shown;
  std::optional<double> firstBlockShown;
  for (const TerminalChunk& chunk : result.terminalChunks) {
    shown += chunk.bytes;
    if (!firstBlockShown && shown.starts_with("block\n\n"))
      firstBlockShown = chunk.seconds;
  }
  ASSERT_TRUE(firstBlockShown);
  EXPECT_LT(*firstBlockShown + 0.3, result.terminalChunks.back().seconds);
}

} // namespace
} // namespace oxbrel::test
