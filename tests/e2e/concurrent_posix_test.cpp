// End to end on POSIX: concurrent runs whose output cannot be written, and
// what a terminal sees of them.
#include "tool_run.h"

namespace oxbrel::test {
namespace {

class ConcurrentPosix : public ToolTest {
protected:
  // Projects p0 .. p(count - 1), listed in that order.
  void makeProjects(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = std::string(1, 'p').append(std::to_string(i));
      makeGitProject(dir_ / name);
      list += name + "\n";
    }
    writeList(list);
    options_.environment["OXBREL_JOBS"] = "4";
  }
};

// The first block is past the output buffer, so writing it fails while the
// other three started runs still sleep. Nothing more starts; those runs end,
// their blocks are lost, and the report names them.
TEST_F(ConcurrentPosix, WriteFailureNamesTheProjectsWhoseBlockWasLost) {
  makeProjects(6);
  writeFile(dir_ / "p0/steps", "bytes:20000\n");
  for (const char* later : {"p1", "p2", "p3", "p4", "p5"})
    writeFile(dir_ / (std::string(later) + "/steps"), "sleep:300\nbytes:20000\n");
  options_.standardOutputPath = "/dev/full";
  expectResult(runTool({"file:steps"}), 1, "",
               "\nEnforcement failed (No space left on device)\np0\np1\np2\np3\n");
}

// What a terminal shows in the end: each "\r" goes back to the line's start
// and later characters overwrite earlier ones.
std::vector<std::string> screenLines(std::string_view bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  return lines;
}

std::string withoutTrailingSpaces(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// While runs go on, a status line on the terminal names the run waited for;
// it is gone before each block and at the end, and stdout never sees it.
TEST_F(ConcurrentPosix, ProgressLineOnATerminalIsErasedBeforeEachBlock) {
  makeProjects(3);
  options_.standardErrorTerminal = true;
  const ProcessResult result = runTool({"sleep:400", outStep("done\n")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standardOutput, "done\n\ndone\n\ndone\n\n");
  EXPECT_NE(result.terminal.find("[0/3] waiting for p0"), std::string::npos) << result.terminal;
  for (const std::string& line : screenLines(result.terminal))
    EXPECT_EQ(withoutTrailingSpaces(line), "") << result.terminal;
}

// Output and progress on one terminal: afterwards it holds only the blocks.
TEST_F(ConcurrentPosix, TerminalHoldsOnlyTheBlocksAfterwards) {
  makeProjects(6);
  options_.standardOutputTerminal = true;
  options_.standardErrorTerminal = true;
  const ProcessResult result = runTool({"sleep:250", outStep("done")});
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> lines = screenLines(result.terminal);
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i)
    expected.push_back("done");
  expected.push_back("");
  for (std::string& line : lines)
    line = withoutTrailingSpaces(line);
  EXPECT_EQ(lines, expected) << result.terminal;
  EXPECT_NE(result.terminal.find("waiting for"), std::string::npos);
}

// A block goes out when its run and the earlier ones have ended, not later.
TEST_F(ConcurrentPosix, EachBlockArrivesWhenItAndTheEarlierOnesEnded) {
  makeProjects(2);
  writeFile(dir_ / "p0/steps", outStep("fast\n") + "\n");
  writeFile(dir_ / "p1/steps", "sleep:800\n" + outStep("slow\n") + "\n");
  options_.standardOutputTerminal = true;
  const ProcessResult result = runTool({"file:steps"});
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(result.terminal, "fast\n\nslow\n\n");
  EXPECT_EQ(result.terminalChunks.front().bytes.substr(0, 6), "fast\n\n");
  EXPECT_LT(result.terminalChunks.front().seconds + 0.4, result.terminalChunks.back().seconds);
}

} // namespace
} // namespace oxbrel::test
