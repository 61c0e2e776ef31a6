// End to end on POSIX: with standard output on a pseudo-terminal, every git
// run is told that a terminal shows its output, unless the user says no.
#include "colour_test.h"

namespace oxbrel::test {
namespace {

struct PagerVariableCase {
  const char* name;
  // Changes to the tool's environment.
  std::map<std::string, std::optional<std::string>> environment;
  // What the stand-in reports in each project.
  std::string reported;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const PagerVariableCase& c, std::ostream* os) { *os << c.name; }

class PagerVariableOnTerminal : public ToolTest,
                                public ::testing::WithParamInterface<PagerVariableCase> {
protected:
  PagerVariableOnTerminal() {
    options_.standardOutputTerminal = true;
    options_.environment["GIT_PAGER_IN_USE"] = std::nullopt;
    options_.environment["NO_COLOR"] = std::nullopt;
    makeGitProject(dir_ / "a");
    makeGitProject(dir_ / "b");
    writeList("a\nb\n");
  }
};

// One at a time and at once alike.
TEST_P(PagerVariableOnTerminal, ReachesEveryGit) {
  for (const auto& [name, value] : GetParam().environment)
    options_.environment[name] = value;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    const ProcessResult result = runTool({"env:GIT_PAGER_IN_USE"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.terminal, GetParam().reported + "\n" + GetParam().reported + "\n");
    EXPECT_EQ(result.standardError, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PagerVariableOnTerminal,
    ::testing::Values(
        PagerVariableCase{"Set", {}, "GIT_PAGER_IN_USE=true\n"},
        PagerVariableCase{"NoColourRefuses", {{"NO_COLOR", "1"}}, "GIT_PAGER_IN_USE not set\n"},
        // An empty NO_COLOR asks for nothing.
        PagerVariableCase{"EmptyNoColourIgnored", {{"NO_COLOR", ""}}, "GIT_PAGER_IN_USE=true\n"},
        PagerVariableCase{"UsersValueKept", {{"GIT_PAGER_IN_USE", "false"}},
                          "GIT_PAGER_IN_USE=false\n"},
        PagerVariableCase{"UsersEmptyValueKept", {{"GIT_PAGER_IN_USE", ""}},
                          "GIT_PAGER_IN_USE=\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tool's output into a pipe, as in `oxbrel log | less`.
using PagerVariableInPipe = ColourTest;

TEST_F(PagerVariableInPipe, IsNotSet) {
  const ProcessResult result = runProcess(
      {"/bin/sh", "-c", "\"$0\" \"$@\" | cat", OXBREL_EXE, "env:GIT_PAGER_IN_USE"}, options_);
  expectResult(result, 0, "GIT_PAGER_IN_USE not set\n\n");
}

} // namespace
} // namespace oxbrel::test
