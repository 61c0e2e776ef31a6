// End to end: blocks labelled with their project (OXBREL_LABEL), the same
// bytes one at a time and with runs at once; redirected output never holds
// escape sequences.
#include "tool_run.h"

#include <tuple>

namespace oxbrel::test {
namespace {

using JobsSetting = std::optional<std::string>;
// Both suites below draw on these two settings, so each expected text has to hold byte for byte
// with OXBREL_JOBS unset and with it at 4.
const auto JOBS_SETTINGS = ::testing::Values(JobsSetting{}, JobsSetting{"4"});

// Gives "Jobs4" for "4" and "JobsUnset" for no value. googletest takes only letters, digits and
// underscores in a test name and wants names unique within a suite, so a setting such as "-1"
// could not be added without changing this.
std::string jobsName(const JobsSetting& jobs) { return jobs ? "Jobs" + *jobs : "JobsUnset"; }

class LabelTest : public ToolTest {
protected:
  // The label stays in options_ after the call. Each call overwrites it, so one test can run
  // several styles in turn, while other variables set in options_ beforehand still apply.
  ProcessResult runLabelled(const std::optional<std::string>& label,
                            const std::vector<std::string>& arguments) {
    options_.environment["OXBREL_LABEL"] = label;
    return runTool(arguments);
  }
};

// One project, what its run does, and the block expected in each style. The texts describe a
// single block with plain "\n" line ends; the test doubles them and applies textMode.
struct LabelCase {
  const char* name;
  // The project's directory and its line in the list.
  std::string directory;
  // May carry blanks around the directory's name, as " sub/c\t" does for "sub/c"; the expected
  // labels then use the trimmed form.
  std::string listed;
  std::vector<std::string> steps;
  // Either empty or ended by a newline, even where the output had none, so the next block's label
  // starts its own line. No blank line separates blocks in this style.
  std::string prefixed;
  // Header, then any "Error in" line, then the output and one more "\n". That newline leaves a
  // blank line after "two\n" but merely ends the line after "two".
  std::string headed;
};

// googletest finds this by argument-dependent lookup, so it must stay in LabelCase's namespace.
// Failures then show the case's name instead of a dump of the object.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

// Each line of the stand-in's pattern behind "a: ".
std::string prefixedPattern(std::size_t size) {
  const std::string pattern = standInPattern(size);
  std::string prefixed;
  for (std::size_t start = 0; start < pattern.size();) {
    // Without a further LF, find gives npos and the minimum falls back to the size, so an
    // unfinished last piece is labelled and ended too. For "xy\nz" the ends are 2 and 4, giving
    // "a: xy\na: z\n".
    const std::size_t end = std::min(pattern.find('\n', start), pattern.size());
    prefixed += "a: " + pattern.substr(start, end - start) + "\n";
    // May step one past the size after an unfinished last piece, which is why the loop tests with
    // < and not !=. After a final LF it lands exactly on the size, so no empty label is added.
    start = end + 1;
  }
  return prefixed;
}

// A two-byte and a three-byte UTF-8 character with a space between them, spelled as bytes so that
// the source file's encoding does not matter.
const std::string UTF8_ENTRY = "caf\xc3\xa9 \xe2\x9c\x93";

class LabelledBlock : public LabelTest,
                      public ::testing::WithParamInterface<std::tuple<LabelCase, JobsSetting>> {
protected:
  LabelledBlock() { options_.environment["OXBREL_JOBS"] = std::get<1>(GetParam()); }
  const LabelCase& labelCase() { return std::get<0>(GetParam()); }
};

// The block is the project's only one, written twice: the second time shows
// that nothing is left over between blocks.
TEST_P(LabelledBlock, HasTheBytesOfItsStyle) {
  makeGitProject(dir_ / labelCase().directory);
  writeList(labelCase().listed + "\n" + labelCase().listed + "\n");
  // Status 0 is expected even for cases whose steps exit with 1, 2 or 128: a failing project shows
  // up in its block, not in the tool's status.
  expectResult(runLabelled("prefix", labelCase().steps), 0,
               textMode(labelCase().prefixed + labelCase().prefixed));
  expectResult(runLabelled("header", labelCase().steps), 0,
               textMode(labelCase().headed + labelCase().headed));
}

// Each case runs under both job settings. Literals holding NUL bytes give their length, since a
// string built from the bare pointer would stop at the first NUL: 6 bytes of output become 13 with
// two 3-byte labels and a final newline, or 17 with the 10-byte header and that newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelledBlock,
    ::testing::Combine(
        ::testing::Values(LabelCase{.name = "FinalNewline",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {outStep("one\ntwo\n")},
                                    .prefixed = "a: one\na: two\n",
                                    .headed = "==> a <==\none\ntwo\n\n"},
                          LabelCase{.name = "NoFinalNewline",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {outStep("one\ntwo")},
                                    .prefixed = "a: one\na: two\n",
                                    .headed = "==> a <==\none\ntwo\n"},
                          LabelCase{.name = "CrLf",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {outStep("one\r\ntwo\r\n")},
                                    .prefixed = "a: one\r\na: two\r\n",
                                    .headed = "==> a <==\none\r\ntwo\r\n\n"},
                          // A progress line drawn with bare CRs, on standard error.
                          LabelCase{.name = "BareCr",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {errStep("10%\r50%\r100%\r"), outStep("done\n")},
                                    .prefixed = "a: 10%\r50%\r100%\rdone\n",
                                    .headed = "==> a <==\n10%\r50%\r100%\rdone\n\n"},
                          LabelCase{.name = "NulAndFFBytes",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {outStep(std::string("\0x\xff\n\xff\0", 6))},
                                    .prefixed = std::string("a: \0x\xff\na: \xff\0\n", 13),
                                    .headed = std::string("==> a <==\n\0x\xff\n\xff\0\n", 17)},
                          LabelCase{.name = "EmptyOutput",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {"exit:0"},
                                    .prefixed = "",
                                    .headed = "==> a <==\n\n"},
                          LabelCase{.name = "FailedWithOutput",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {errStep("fatal: no\n"), "exit:1"},
                                    .prefixed = "Error in a\na: fatal: no\n",
                                    .headed = "==> a <==\nError in a\nfatal: no\n\n"},
                          LabelCase{.name = "FailedWithoutOutput",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {"exit:128"},
                                    .prefixed = "Error in a\n",
                                    .headed = "==> a <==\nError in a\n\n"},
                          LabelCase{.name = "Utf8Entry",
                                    .directory = UTF8_ENTRY,
                                    .listed = UTF8_ENTRY,
                                    .steps = {outStep("x\n"), "exit:2"},
                                    .prefixed = "Error in " + UTF8_ENTRY + "\n" + UTF8_ENTRY +
                                                ": x\n",
                                    .headed = "==> " + UTF8_ENTRY + " <==\nError in " + UTF8_ENTRY +
                                              "\nx\n\n"},
                          // Labelled with the entry as listed, trimmed, as "Error in" names it.
                          LabelCase{.name = "RelativeEntry",
                                    .directory = "sub/c",
                                    .listed = " sub/c\t",
                                    .steps = {outStep("x\n"), "exit:2"},
                                    .prefixed = "Error in sub/c\nsub/c: x\n",
                                    .headed = "==> sub/c <==\nError in sub/c\nx\n\n"},
                          // Many writes' worth, past the window up to which a later
                          // concurrent run is read.
                          LabelCase{.name = "LargeOutput",
                                    .directory = "a",
                                    .listed = "a",
                                    .steps = {"bytes:1500K"},
                                    .prefixed = prefixedPattern(1500 * 1024),
                                    .headed = "==> a <==\n" + standInPattern(1500 * 1024) + "\n"}),
        JOBS_SETTINGS),
    [](const auto& info) {
      // Joins both parts to keep names unique, as in "CrLf_Jobs4".
      return std::string(std::get<0>(info.param).name) + "_" + jobsName(std::get<1>(info.param));
    });

class LabelEveryMode : public LabelTest, public ::testing::WithParamInterface<JobsSetting> {
protected:
  LabelEveryMode() { options_.environment["OXBREL_JOBS"] = GetParam(); }

  // a prints two lines, b fails after one, c prints nothing, d has no
  // final newline.
  void writeFourProjects() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> projects{
        {"a", {outStep("one\ntwo\n")}},
        {"b", {outStep("bad\n"), "exit:3"}},
        {"c", {"exit:0"}},
        {"d", {outStep("no newline")}}};
    // Every project gets the same arguments, so differing behaviour has to come from a steps file
    // of its own, which "file:steps" selects.
    for (const auto& [name, steps] : projects)
      writeStepsProject(name, steps);
    writeList("a\nb\nc\nd\n");
  }
};

TEST_P(LabelEveryMode, PrefixNamesEachLinesProject) {
  writeFourProjects();
  // The "Error in b" line carries no label, c leaves no trace at all, and d's unfinished line gets
  // its newline.
  expectResult(runLabelled("prefix", {"file:steps"}), 0,
               textMode("a: one\na: two\nError in b\nb: bad\nd: no newline\n"));
}

TEST_P(LabelEveryMode, HeaderPrecedesEachBlock) {
  writeFourProjects();
  // c still gets its header, followed by the blank line alone.
  expectResult(runLabelled("header", {"file:steps"}), 0,
               textMode("==> a <==\none\ntwo\n\n"
                        "==> b <==\nError in b\nbad\n\n"
                        "==> c <==\n\n"
                        "==> d <==\nno newline\n"));
}

// Empty is unset: the default blocks.
TEST_P(LabelEveryMode, EmptyValueWritesTheDefaultOutput) {
  writeFourProjects();
  // Of the three newlines after "bad", the first ends that line, the second closes b's block and
  // the third is the whole of c's empty block.
  expectResult(runLabelled("", {"file:steps"}), 0,
               textMode("one\ntwo\n\nError in b\nbad\n\n\nno newline\n"));
}

INSTANTIATE_TEST_SUITE_P(Modes, LabelEveryMode, JOBS_SETTINGS,
                         [](const auto& info) { return jobsName(info.param); });

// Anything but the two words, exactly, is a problem of the invocation:
// after OXBREL_JOBS's and before the list's; nothing runs.
TEST_F(LabelTest, OtherValuesAreAProblemOfTheInvocation) {
  // With a valid project and list in place, the label is the only problem left to report.
  makeGitProject(dir_ / "a");
  writeList("a\n");
  // Wrong case, blanks on either side, a shortened word and unrelated words: nothing is trimmed,
  // folded or completed.
  for (const std::string value : {"Prefix", "HEADER", " prefix", "prefix ", "none", "1", "pre"}) {
    SCOPED_TRACE(value);
    const std::string problem =
        "OXBREL_LABEL must be \"prefix\" or \"header\", not \"" + value + "\"\n";
    // Had the step run, "ran" would appear in the output next to the report.
    expectResult(runLabelled(value, {outStep("ran\n")}), 1,
                 textMode(std::string(REPORT_HEAD) + problem));
  }

  // Without the list, and with no arguments and a bad job count as well, one run has four
  // problems; the expected text fixes that all are reported together, and in which order.
  std::filesystem::remove(toPath(dir_ / "project.list"));
  options_.environment["OXBREL_JOBS"] = "x";
  expectResult(runLabelled("headers", {}), 1,
               textMode(std::string(REPORT_HEAD) + "No parameters given\n" +
                        "OXBREL_JOBS must be a number from 0 to 256, not \"x\"\n" +
                        "OXBREL_LABEL must be \"prefix\" or \"header\", not \"headers\"\n" +
                        "No project list found\n"));
}

} // namespace
} // namespace oxbrel::test
