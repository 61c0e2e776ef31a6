// End to end on POSIX: concurrent runs whose output cannot be written, and
// what a terminal sees of them.
#include "tool_run.h"

#include <filesystem>
#include <sched.h>
#include <sstream>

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

// Standard output that takes nothing: every project whose git ran and whose
// block did not reach the output is named, whether its block failed in a
// write, waited in the output buffer, or never had its turn. Each case gives
// the steps of p0 and of every later project.
struct LostCase {
  const char* name;
  const char* jobs;
  std::size_t projects;
  std::string first;
  std::string later;
  std::string report;
};

class LostBlocks : public ConcurrentPosix, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostBlocks, ReportNamesEveryProjectWhoseBlockWasLost) {
  const LostCase& c = GetParam();
  makeProjects(c.projects);
  options_.environment["OXBREL_JOBS"] = c.jobs;
  writeFile(dir_ / "p0/steps", c.first);
  for (std::size_t i = 1; i < c.projects; ++i)
    writeFile(dir_ / ("p" + std::to_string(i) + "/steps"), c.later);
  options_.standardOutputPath = "/dev/full";
  expectResult(runTool({"file:steps"}), 1, "", c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostBlocks,
    ::testing::Values(
        // p0's block is past the output buffer, so writing it fails while the
        // other three started runs still sleep; nothing more starts. p0
        // waits until all four have started.
        LostCase{"FrontBlockPastTheBuffer", "4", 6, "sleep:100\nbytes:20000\n",
                 "sleep:300\nbytes:20000\n",
                 "\nEnforcement failed (No space left on device)\np0\np1\np2\np3\n"},
        // Small blocks that would all fit in the buffer: each reaches the
        // output before the next is written, so the first failure is seen at
        // once, and the runs that ended meanwhile are named too.
        LostCase{"SmallBlocks", "2", 6, "sleep:300\nout:6f6b0a\n", "out:6f6b0a\n",
                 "\nEnforcement failed (No space left on device)\np0\np1\np2\np3\np4\np5\n"},
        // One at a time, the output of p1 fills the buffer after p0's
        // 8,192 bytes exactly: the write of its newline is the one that fails
        // (and nothing written after it would show the loss). That run names
        // no project.
        LostCase{"NewlineAfterAFullBufferOneAtATime", "1", 2, "bytes:8191\n", "bytes:8192\n",
                 "\nEnforcement failed (No space left on device)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Symbolic links are followed to what they name: an entry that is a link
// to a project, and a project whose .git is a link to another's, take turns
// with that project.
TEST_F(ConcurrentPosix, LinkedEntriesTakeTurnsWithWhatTheyName) {
  makeGitProject(dir_ / "a");
  std::filesystem::create_directory_symlink("a", dir_ / "link");
  makeDirectory(dir_ / "c");
  std::filesystem::create_directory_symlink("../a/.git", dir_ / "c/.git");
  writeList("a\nlink\nc\n");
  makeDirectory(dir_ / "meeting");
  options_.environment["STAND_IN_MEETING"] = dir_ / "meeting";
  options_.environment["OXBREL_JOBS"] = "3";
  expectResult(runTool({"arrive", "sleep:100", "present", "depart"}), 0, "1\n\n1\n\n1\n\n");
}

// The calling thread's processors narrowed to two for the scope's lifetime;
// the tool started meanwhile inherits the narrowed set.
class TwoProcessors {
public:
  TwoProcessors() {
    if (::sched_getaffinity(0, sizeof previous_, &previous_) != 0)
      throw std::runtime_error("sched_getaffinity failed");
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
      if (CPU_ISSET(cpu, &previous_)) {
        CPU_SET(cpu, &narrowed);
        ++kept;
      }
    if (::sched_setaffinity(0, sizeof narrowed, &narrowed) != 0)
      throw std::runtime_error("sched_setaffinity failed");
  }
  TwoProcessors(const TwoProcessors&) = delete;
  TwoProcessors& operator=(const TwoProcessors&) = delete;
  ~TwoProcessors() { ::sched_setaffinity(0, sizeof previous_, &previous_); }

  int before() const { return CPU_COUNT(&previous_); }

private:
  cpu_set_t previous_;
};

// "0" counts the processors the tool may run on (taskset, a cpuset), not
// the machine's: two here, so two runs meet and never more.
TEST_F(ConcurrentPosix, ChosenCountIsTheProcessorsTheToolMayRunOn) {
  makeProjects(6);
  makeDirectory(dir_ / "meeting");
  options_.environment["STAND_IN_MEETING"] = dir_ / "meeting";
  options_.environment["OXBREL_JOBS"] = "0";
  const TwoProcessors narrowed;
  if (narrowed.before() < 3)
    GTEST_SKIP() << "needs more than two processors to tell them apart";
  const ProcessResult result = runTool({"arrive", "sleep:200", "present", "depart"});
  EXPECT_EQ(result.status, 0);
  std::istringstream blocks(result.standardOutput);
  std::size_t most = 0;
  for (std::size_t present; blocks >> present;)
    most = std::max(most, present);
  EXPECT_EQ(most, 2u) << result.standardOutput;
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
