// End to end: the run over the projects, with the stand-in as git.
#include "tool_run.h"

#include <optional>
#include <tuple>

namespace oxbrel::test {
namespace {

class FanoutTest : public ToolTest {
protected:
  FanoutTest() {
    makeGitProject(dir_ / "a");
    makeGitProject(dir_ / "b");
  }
};

// OXBREL_JOBS: unset and "1" run one at a time, "4" and "0" concurrently;
// every shared case writes the same bytes under each.
using JobsSetting = std::optional<std::string>;
const auto JOBS_SETTINGS = ::testing::Values(JobsSetting{}, JobsSetting{"1"}, JobsSetting{"4"},
                                             JobsSetting{"0"});

std::string jobsName(const JobsSetting& jobs) { return jobs ? "Jobs" + *jobs : "JobsUnset"; }

class FanoutEveryMode : public FanoutTest, public ::testing::WithParamInterface<JobsSetting> {
protected:
  FanoutEveryMode() { options_.environment["OXBREL_JOBS"] = GetParam(); }
};

struct BlockCase {
  const char* name;
  std::vector<std::string> steps;
  // Whether the block starts with the "Error in" line.
  bool failed;
  // The rest of what one project writes.
  std::string written;
};

class ProjectBlock : public FanoutTest,
                     public ::testing::WithParamInterface<std::tuple<BlockCase, JobsSetting>> {
protected:
  ProjectBlock() { options_.environment["OXBREL_JOBS"] = std::get<1>(GetParam()); }
  const BlockCase& blockCase() { return std::get<0>(GetParam()); }
  std::string block(const std::string& project) {
    return (blockCase().failed ? "Error in " + project + "\n" : "") + blockCase().written;
  }
};

// The same command runs in both projects, one block each, in list order.
TEST_P(ProjectBlock, IsWrittenForEachProjectInListOrder) {
  writeList("a\nb\n");
  expectResult(runTool(blockCase().steps), 0, textMode(block("a") + block("b")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectBlock,
    ::testing::Combine(::testing::Values(
        BlockCase{"OutputEndingInNewline", {outStep("one\ntwo\n")}, false, "one\ntwo\n\n"},
        BlockCase{"OutputWithoutFinalNewline", {outStep("one\ntwo")}, false, "one\ntwo\n"},
        BlockCase{"NoOutput", {"exit:0"}, false, "\n"},
        BlockCase{"BothStreamsInWriteOrder",
                  {outStep("out 1\n"), errStep("err 2\n"), outStep("out 3\n")}, false,
                  "out 1\nerr 2\nout 3\n\n"},
        BlockCase{"BinaryBytes", {outStep(std::string("\0\x01\xff\xfe\x1a", 5))}, false,
                  std::string("\0\x01\xff\xfe\x1a\n", 6)},
        BlockCase{"FailureWithMessage", {errStep("fatal: no\n"), "exit:1"}, true,
                  "fatal: no\n\n"},
        BlockCase{"FailureWithoutOutput", {"exit:128"}, true, "\n"},
        BlockCase{"LargeOutput", {"bytes:100000"}, false, standInPattern(100000) + "\n"},
        // Past the window up to which a later concurrent run is read.
        BlockCase{"OutputPastTheReadWindow", {"bytes:1500K"}, false,
                  standInPattern(1500 * 1024) + "\n"}),
        JOBS_SETTINGS),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + jobsName(std::get<1>(info.param));
    });

TEST_P(FanoutEveryMode, NegativeStatusGivesErrorLine) {
  writeList("a\nb\n");
  std::vector<std::string> steps{outStep("crashing\n")};
  steps.insert(steps.end(), NEGATIVE_STATUS_STEPS.begin(), NEGATIVE_STATUS_STEPS.end());
  expectResult(runTool(steps), 0,
               textMode("Error in a\ncrashing\n\nError in b\ncrashing\n\n"));
}

TEST_P(FanoutEveryMode, ProjectListedTwiceRunsTwice) {
  writeList("a\nb\na\n");
  const std::string a = dir_.path() + DIRECTORY_SEPARATOR + "a\n\n";
  const std::string b = dir_.path() + DIRECTORY_SEPARATOR + "b\n\n";
  expectResult(runTool({"cwd"}), 0, textMode(a + b + a));
}

TEST_P(FanoutEveryMode, EntriesRunAsListedAbsoluteOrRelative) {
  const std::string absolute = dir_ / "b";
  writeList(" a\t\n\n" + absolute + "\r\n");
  expectResult(runTool({"cwd", "exit:3"}), 0,
               textMode("Error in a\n" + dir_.path() + DIRECTORY_SEPARATOR + "a\n\n" +
                        "Error in " + absolute + "\n" + dir_.path() + DIRECTORY_SEPARATOR +
                        "b\n\n"));
}

// Paths reach the system as they are listed, non-ASCII ones included.
TEST_P(FanoutEveryMode, NonAsciiProjectDirectory) {
  const std::string name = "caf\xc3\xa9 \xe2\x9c\x93";
  makeGitProject(dir_ / name);
  writeList(name + "\n");
  expectResult(runTool({"cwd", "exit:1"}), 0,
               textMode("Error in " + name + "\n" + dir_.path() + DIRECTORY_SEPARATOR + name +
                        "\n\n"));
}

// The stand-in's "args" step writes each argument it got followed by NUL.
TEST_P(FanoutEveryMode, ArgumentsReachGitUnchanged) {
  writeList("a\n");
  const std::vector<std::string> arguments{
      "args",
      "with space",
      "two  spaces and\ttab",
      "say \"hi\"",
      "\"",
      "back\\slash",
      "trailing\\",
      "trailing two\\\\",
      "\\\"quoted\\\"",
      "-5",
      "HEAD~2",
      "",
      "--format=%H %s",
      "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8c\x8d",
      "'single'",
      "*?[glob]",
      "$HOME %PATH% ^&|<>"};
  std::string report;
  for (const std::string& argument : arguments)
    report += argument + '\0';
  expectResult(runTool(arguments), 0, textMode(report + "\n"));
}

// One at a time, git reads the tool's own standard input: the first project
// takes all of it, the second finds its end at once.
TEST_F(FanoutTest, GitReadsTheToolsStandardInput) {
  writeList("a\nb\n");
  writeFile(dir_ / "input.txt", "typed in\n");
  options_.standardInput = dir_ / "input.txt";
  expectResult(runTool({"stdin"}), 0, textMode("typed in\n\n\n"));
}

// A tool started without standard input still runs git everywhere; git
// then has none either.
TEST_P(FanoutEveryMode, GitRunsWhenTheToolHasNoStandardInput) {
  writeList("a\nb\n");
  options_.withoutStandardInput = true;
  expectResult(runTool({outStep("ran\n")}), 0, textMode("ran\n\nran\n\n"));
}

// PATH names only an empty directory: the first project cannot start git.
TEST_P(FanoutEveryMode, GitNotFoundEndsTheRunBeforeAnyOutput) {
  writeList("a\nb\n");
  makeDirectory(dir_ / "empty");
  options_.environment["PATH"] = hostPath(dir_ / "empty");
  expectResult(runTool({outStep("never\n")}), 1, "",
               textMode("\nFailed to spawn new process (" + programNotFoundText() + ")\n"));
}

// A list without entries runs nothing, so git is not needed: no output, no
// failure, even with no git anywhere on PATH.
TEST_P(FanoutEveryMode, ListWithoutEntriesNeedsNoGit) {
  makeDirectory(dir_ / "empty");
  options_.environment["PATH"] = hostPath(dir_ / "empty");
  for (const char* list : {"", "\n", "\n\n\n", " \t\n  \r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(list));
    writeList(list);
    expectResult(runTool({"status"}), 0, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FanoutEveryMode, JOBS_SETTINGS,
                         [](const auto& info) { return jobsName(info.param); });

} // namespace
} // namespace oxbrel::test
