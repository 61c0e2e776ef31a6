// End to end on POSIX: labels in bold on a pseudo-terminal when colours are
// on, plain otherwise.
#include "colour_test.h"

namespace oxbrel::test {
namespace {

// Runs the tool with its standard output on a pseudo-terminal and compares the exact bytes shown,
// escape sequences included. Each case lays its environment over the fixture's options before the
// run and names the whole text expected. A separate test sends the output through a pipe, with
// only standard error on the terminal, and expects no escape sequences.
struct TerminalLabelCase {
  const char* name;
  std::map<std::string, std::optional<std::string>> environment;
  std::string shown;
};

// GoogleTest finds this by argument type and prints a failing case by its name.
void PrintTo(const TerminalLabelCase& c, std::ostream* os) { *os << c.name; }

class LabelOnTerminal : public ColourTest, public ::testing::WithParamInterface<TerminalLabelCase> {
protected:
  LabelOnTerminal() { options_.standardOutputTerminal = true; }
};

TEST_P(LabelOnTerminal, IsBoldWhenColoursAreOn) {
  for (const auto& [name, value] : GetParam().environment)
    options_.environment[name] = value;
  // The failing exit brings in the "Error in a" line, which stays plain and unprefixed. The output
  // lacks a final newline, so no blank line ends the block.
  const ProcessResult result = runTool({outStep("one\ntwo"), "exit:1"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.terminal, GetParam().shown);
  // With a terminal in place the output arrives in result.terminal, so the pipes must stay empty.
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "");
}

// Code 22 ends bold alone, where a full reset would also drop colours. The prefix's colon and
// space are inside the bold, the header's newline is outside.
const std::string BOLD_PREFIX = "\x1b[1ma: \x1b[22m";
const std::string BOLD_HEADER = "\x1b[1m==> a <==\x1b[22m\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelOnTerminal,
    ::testing::Values(
        TerminalLabelCase{"Prefix",
                          {{"OXBREL_LABEL", "prefix"}},
                          "Error in a\n" + BOLD_PREFIX + "one\n" + BOLD_PREFIX + "two\n"},
        TerminalLabelCase{"Header",
                          {{"OXBREL_LABEL", "header"}},
                          BOLD_HEADER + "Error in a\none\ntwo\n"},
        TerminalLabelCase{"PrefixAtOnce",
                          {{"OXBREL_LABEL", "prefix"}, {"OXBREL_JOBS", "4"}},
                          "Error in a\n" + BOLD_PREFIX + "one\n" + BOLD_PREFIX + "two\n"},
        TerminalLabelCase{"HeaderAtOnce",
                          {{"OXBREL_LABEL", "header"}, {"OXBREL_JOBS", "4"}},
                          BOLD_HEADER + "Error in a\none\ntwo\n"},
        // An empty NO_COLOR asks for nothing.
        TerminalLabelCase{"EmptyNoColour",
                          {{"OXBREL_LABEL", "header"}, {"NO_COLOR", ""}},
                          BOLD_HEADER + "Error in a\none\ntwo\n"},
        // git is left to the user's own GIT_PAGER_IN_USE; the labels are the
        // tool's and follow NO_COLOR alone.
        TerminalLabelCase{"UsersPagerVariable",
                          {{"OXBREL_LABEL", "prefix"}, {"GIT_PAGER_IN_USE", "false"}},
                          "Error in a\n" + BOLD_PREFIX + "one\n" + BOLD_PREFIX + "two\n"},
        TerminalLabelCase{"PrefixNoColour",
                          {{"OXBREL_LABEL", "prefix"}, {"NO_COLOR", "1"}},
                          "Error in a\na: one\na: two\n"},
        TerminalLabelCase{"HeaderNoColour",
                          {{"OXBREL_LABEL", "header"}, {"NO_COLOR", "1"}, {"OXBREL_JOBS", "4"}},
                          "==> a <==\nError in a\none\ntwo\n"},
        // Where git shows no colour, a dumb terminal (or none named: POSIX
        // git counts it as dumb), the labels are plain too.
        TerminalLabelCase{"PrefixDumbTerminal",
                          {{"OXBREL_LABEL", "prefix"}, {"TERM", "dumb"}},
                          "Error in a\na: one\na: two\n"},
        TerminalLabelCase{"HeaderNoTerminalType",
                          {{"OXBREL_LABEL", "header"}, {"TERM", std::nullopt}, {"OXBREL_JOBS", "4"}},
                          "==> a <==\nError in a\none\ntwo\n"},
        TerminalLabelCase{"Unlabelled", {}, "Error in a\none\ntwo\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Into a pipe, as in `oxbrel status -s | grep`, with standard error still
// on the terminal: plain labels.
TEST_F(ColourTest, LabelInPipeIsPlain) {
  options_.standardErrorTerminal = true;
  options_.environment["OXBREL_LABEL"] = "prefix";
  // The shell takes the executable as $0 and the step as $@; the quotes keep each one word,
  // whatever it holds.
  const ProcessResult result =
      runProcess({"/bin/sh", "-c", "\"$0\" \"$@\" | cat", OXBREL_EXE, outStep("one\n")}, options_);
  // A pipeline's status is that of its last command, here cat.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standardOutput, "a: one\n");
}

} // namespace
} // namespace oxbrel::test
