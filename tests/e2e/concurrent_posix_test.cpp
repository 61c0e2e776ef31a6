// End to end on POSIX: concurrent runs whose output cannot be written, and
// what a terminal sees of them.
#include "tool_run.h"

#include "common/utf.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>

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
  // Where a case's runs meet: p0 waits for the others, not for a time.
  makeDirectory(dir_ / "meeting");
  options_.environment["STAND_IN_MEETING"] = dir_ / "meeting";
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
        LostCase{.name = "FrontBlockPastTheBuffer",
                 .jobs = "4",
                 .projects = 6,
                 .first = "arrive\nawait:4\nbytes:20000\n",
                 .later = "arrive\nsleep:1000\nbytes:20000\n",
                 .report = "\nEnforcement failed (No space left on device)\np0\np1\np2\np3\n"},
        // After the failure the run still going writes far past its window:
        // it is read to its end and thrown away, never left waiting.
        LostCase{.name = "LaterRunPastTheWindow",
                 .jobs = "2",
                 .projects = 3,
                 .first = "sleep:100\nbytes:20000\n",
                 .later = "sleep:300\nbytes:3M\n",
                 .report = "\nEnforcement failed (No space left on device)\np0\np1\n"},
        // Small blocks that would all fit in the buffer: each reaches the
        // output before the next is written, so the first failure is seen at
        // once, and the runs that ended meanwhile (p0 waits for all five)
        // are named too.
        LostCase{
            .name = "SmallBlocks",
            .jobs = "2",
            .projects = 6,
            .first = "arrive\nawait:6\nout:6f6b0a\n",
            .later = "arrive\nout:6f6b0a\n",
            .report = "\nEnforcement failed (No space left on device)\np0\np1\np2\np3\np4\np5\n"},
        // One at a time, the output of p1 fills the buffer after p0's
        // 8,192 bytes exactly: the write of its newline is the one that fails
        // (and nothing written after it would show the loss). That run names
        // no project.
        LostCase{.name = "NewlineAfterAFullBufferOneAtATime",
                 .jobs = "1",
                 .projects = 2,
                 .first = "bytes:8191\n",
                 .later = "bytes:8192\n",
                 .report = "\nEnforcement failed (No space left on device)\n"}),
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

// The columns a character takes on the terminal modelled below: the wide
// ranges these tests use (CJK, Hangul, fullwidth forms) two, combining
// diacritics none, everything else one.
std::size_t modelColumns(char32_t c) {
  if (c >= 0x0300 && c <= 0x036F)
    return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFF00 && c <= 0xFF60);
  return wide ? 2 : 1;
}

// What a terminal of the given width that does not reflow shows in the end:
// "\r" goes back to the row's start and "\n" to the next row's; a character
// that does not fit in what is left of the row goes to the next one (the
// cursor stays on the last column until then); later characters overwrite
// earlier ones; "ESC [ K" clears from the cursor to the row's end, other
// sequences of that kind show nothing. Each row is its cells' text. Given
// the lines of an earlier call, it goes on from them with the cursor at the end of the last one,
// each cut to the width, as on a terminal narrowed in between.
std::vector<std::string> screenLines(std::string_view bytes, std::size_t width = 80,
                                     const std::vector<std::string>& before = {}) {
  // A cell holds its character, or nothing when a wide one to its left
  // covers it.
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : before) {
    rows.emplace_back();
    for (const char c : line.substr(0, width))
      rows.back().emplace_back(1, c);
  }
  if (rows.empty())
    rows.emplace_back();
  std::size_t row = rows.size() - 1;
  std::size_t column = std::min(rows.back().size(), width - 1);
  while (!bytes.empty()) {
    const Decoded decoded = decodeUtf8(bytes);
    const std::string_view character = bytes.substr(0, decoded.length);
    bytes.remove_prefix(decoded.length);
    const char32_t c = decoded.status == DecodeStatus::Ok ? decoded.codePoint : 0xFFFD;
    if (c == 0x1b && !bytes.empty() && bytes.front() == '[') {
      // Its parameters, then one final byte from '@' to '~'.
      std::size_t end = 1;
      while (end < bytes.size() && (bytes[end] < '@' || bytes[end] > '~'))
        ++end;
      if (end < bytes.size() && bytes[end] == 'K' && rows[row].size() > column)
        rows[row].resize(column);
      bytes.remove_prefix(std::min(end + 1, bytes.size()));
      continue;
    }
    if (c == '\r' || c == '\n') {
      column = 0;
      if (c == '\n' && ++row == rows.size())
        rows.emplace_back();
      continue;
    }
    const std::size_t columns = modelColumns(c);
    if (column + columns > width) {
      column = 0;
      if (++row == rows.size())
        rows.emplace_back();
    }
    std::vector<std::string>& cells = rows[row];
    if (columns == 0) {
      if (column > 0)
        cells[column - 1] += character;
      continue;
    }
    if (cells.size() < column + columns)
      cells.resize(column + columns, " ");
    cells[column] = std::string(character);
    if (columns == 2)
      cells[column + 1].clear();
    column += columns;
  }
  std::vector<std::string> lines;
  for (const std::vector<std::string>& cells : rows) {
    std::string line;
    for (const std::string& cell : cells)
      line += cell;
    lines.push_back(line);
  }
  return lines;
}

std::string withoutTrailingSpaces(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// While runs go on, a status line on the terminal names the run waited for;
// it is gone before each block and at the end, and stdout never sees it.
// A terminal that takes escape sequences has the line cleared to its end; a
// dumb one gets spaces over it.
TEST_F(ConcurrentPosix, ProgressLineOnATerminalIsErasedBeforeEachBlock) {
  makeProjects(3);
  options_.standardErrorTerminal = true;
  for (const char* terminal : {"xterm", "dumb"}) {
    SCOPED_TRACE(terminal);
    options_.environment["TERM"] = terminal;
    const ProcessResult result = runTool({"sleep:400", outStep("done\n")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, "done\n\ndone\n\ndone\n\n");
    EXPECT_NE(result.terminal.find("[0/3] waiting for p0"), std::string::npos) << result.terminal;
    EXPECT_EQ(result.terminal.find("\x1b[K") != std::string::npos,
              std::string_view(terminal) == "xterm")
        << visible(result.terminal);
    for (const std::string& line : screenLines(result.terminal))
      EXPECT_EQ(withoutTrailingSpaces(line), "") << result.terminal;
  }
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

// Names of wide characters (two columns each) and one with a combining
// accent, on a terminal narrower than the status line: counted by code
// points it would wrap, and its erasing would leave the row above behind.
TEST_F(ConcurrentPosix, WideNamesOnANarrowTerminalLeaveOnlyTheBlocks) {
  const std::vector<std::string> names = {
      "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8\xe4\xb8\x80\xe5\x8f\xb7",
      "\xed\x94\x84\xeb\xa1\x9c\xec\xa0\x9d\xed\x8a\xb8\xec\x9d\x98\xec\xa0\x80\xec\x9e\xa5\xec\x86\x8c",
      "cafe\xcc\x81-cafe\xcc\x81-cafe\xcc\x81-cafe\xcc\x81"};
  std::string list;
  for (const std::string& name : names) {
    makeGitProject(dir_ / name);
    list += name + "\n";
  }
  writeList(list);
  options_.environment["OXBREL_JOBS"] = "2";
  options_.standardOutputTerminal = true;
  options_.standardErrorTerminal = true;
  options_.terminalColumns = 30;
  const ProcessResult result = runTool({"sleep:300", outStep("done")});
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> lines = screenLines(result.terminal, 30);
  for (std::string& line : lines)
    line = withoutTrailingSpaces(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"done", "done", "done", ""})) << visible(result.terminal);
  EXPECT_NE(result.terminal.find("waiting for \xe6\x95\xb0"), std::string::npos);
}

// The terminal narrowed while the line shows: it is drawn again within the
// new width, its stale end cleared without wrapping, and erased at the end.
TEST_F(ConcurrentPosix, NarrowedTerminalGetsTheLineWithinItsNewWidth) {
  makeGitProject(dir_ / "a-project-with-a-rather-long-name");
  writeList("a-project-with-a-rather-long-name\n");
  options_.environment["OXBREL_JOBS"] = "2";
  options_.standardErrorTerminal = true;
  options_.terminalColumns = 60;
  options_.terminalEvents = {{1, 150, 20, SIGWINCH}};
  // The stale end cleared to the line's end, or with spaces on a dumb one.
  for (const auto& [terminal, redrawn] :
       {std::pair<const char*, const char*>{"xterm", "\r[0/1] waiting for a\x1b[K"},
        {"dumb", "\r[0/1] waiting for a "}}) {
    SCOPED_TRACE(terminal);
    options_.environment["TERM"] = terminal;
    const ProcessResult result = runTool({"sleep:800", outStep("done")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, "done\n");
    // Nothing but the first line is written before the resize.
    const std::string& first = result.terminalChunks.front().bytes;
    ASSERT_NE(first.find("waiting for a-project"), std::string::npos) << visible(first);
    std::vector<std::string> lines = screenLines(first, 60);
    lines = screenLines(result.terminal.substr(first.size()), 20, lines);
    for (std::string& line : lines)
      line = withoutTrailingSpaces(line);
    EXPECT_EQ(lines, std::vector<std::string>{""}) << visible(result.terminal);
    EXPECT_NE(result.terminal.find(redrawn, first.size()), std::string::npos)
        << visible(result.terminal);
  }
}

// Stopped and continued (Ctrl+Z, then fg): the shell wrote meanwhile, so the
// unchanged line is drawn again.
TEST_F(ConcurrentPosix, LineIsDrawnAgainAfterAStop) {
  makeProjects(1);
  options_.standardErrorTerminal = true;
  options_.terminalEvents = {{1, 300, 0, SIGSTOP}, {1, 200, 0, SIGCONT}};
  const ProcessResult result = runTool({"sleep:1200", outStep("done")});
  EXPECT_EQ(result.status, 0);
  std::size_t draws = 0;
  for (std::size_t at = 0; (at = result.terminal.find("waiting for p0", at)) != std::string::npos;
       ++at)
    ++draws;
  EXPECT_GE(draws, 2u) << visible(result.terminal);
}

// The second Ctrl+C ends the tool at once, and the line goes with it.
TEST_F(ConcurrentPosix, SecondInterruptErasesTheLine) {
  makeProjects(1);
  options_.standardErrorTerminal = true;
  options_.terminalEvents = {{1, 100, 0, SIGINT}, {1, 200, 0, SIGINT}};
  // The run goes on after the interrupts, so only the second one ends the
  // tool.
  const ProcessResult result = runTool({"ignore:" + std::to_string(SIGINT), "sleep:1500"});
  EXPECT_EQ(result.status, -SIGINT);
  EXPECT_NE(result.terminal.find("waiting for p0"), std::string::npos);
  for (const std::string& line : screenLines(result.terminal))
    EXPECT_EQ(withoutTrailingSpaces(line), "") << visible(result.terminal);
}

// Many quick runs redraw the line at most once per interval, not per run.
TEST_F(ConcurrentPosix, RedrawsComeAtMostOncePerInterval) {
  makeProjects(200);
  options_.environment["OXBREL_JOBS"] = "8";
  options_.standardErrorTerminal = true;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult result = runTool({"sleep:5"});
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, 0);
  std::size_t draws = 0;
  for (std::size_t at = 0; (at = result.terminal.find("waiting for", at)) != std::string::npos;
       ++at)
    ++draws;
  EXPECT_LE(static_cast<double>(draws), 2 + wall.count() / 0.1)
      << draws << " draws in " << wall.count() << " s";
}

// The processor time of the tool and its children: what a wait costs.
double childrenProcessorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// While a run sleeps the tool sleeps too, with or without the status line
// (which wakes it each interval): a poll that never waits would take about
// as much processor time as the wall clock.
TEST_F(ConcurrentPosix, WaitingTakesLittleProcessorTime) {
  makeProjects(2);
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    options_.standardErrorTerminal = terminal;
    const double before = childrenProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = runTool({"sleep:1500"});
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double used = childrenProcessorSeconds() - before;
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(used, 0.1 * wall.count()) << used << " s of processor time in " << wall.count() << " s";
  }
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
