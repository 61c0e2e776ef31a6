// End to end: OXBREL_FAILED, the list of the runs left to do, in both modes.
#include "tool_run.h"

#include <filesystem>
#include <set>

namespace oxbrel::test {
namespace {

using JobsSetting = std::optional<std::string>;

class FailedList : public ToolTest, public ::testing::WithParamInterface<JobsSetting> {
protected:
  FailedList() {
    options_.environment["OXBREL_JOBS"] = GetParam();
    options_.environment["OXBREL_FAILED"] = "failed";
    for (const char* project : {"a", "b", "c"})
      passIn(project);
  }

  void passIn(const std::string& project) {
    makeGitProject(dir_ / project);
    writeFile(dir_ / project + "/steps", "cwd\n");
  }
  void failIn(const std::string& project) {
    writeFile(dir_ / project + "/steps", "cwd\nexit:1\n");
  }

  ProcessResult run() { return runTool({"file:steps"}); }

  std::string block(const std::string& project, bool failed) const {
    return (failed ? "Error in " + project + "\n" : "") + dir_.path() + DIRECTORY_SEPARATOR +
           project + "\n\n";
  }

  // What the scratch directory holds at its top: no temporary file stays.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(toPath(dir_.path())))
      found.insert(fromPath(entry.path().filename()));
    return found;
  }
  std::set<std::string> expectedNames(std::initializer_list<std::string> more) const {
    std::set<std::string> expected{"a", "b", "c", "home", "project.list"};
    expected.insert(more.begin(), more.end());
    return expected;
  }
};

// Every failed run, in list order, an entry listed twice once for each of
// its failed runs; LF line ends; the blocks are as without the variable.
TEST_P(FailedList, HoldsTheFailedRunsInListOrder) {
  writeList("c\nb\na\nb\n");
  failIn("b");
  failIn("c");
  expectResult(run(), 0,
               textMode(block("c", true) + block("b", true) + block("a", false) +
                        block("b", true)));
  EXPECT_EQ(readFile(dir_ / "failed"), "c\nb\nb\n");
  EXPECT_EQ(names(), expectedNames({"failed"}));
}

// Nothing failed: the file is there and empty, whatever it held before.
TEST_P(FailedList, IsEmptyWhenNothingFailed) {
  writeList("a\nb\n");
  writeFile(dir_ / "failed", "old\n");
  expectResult(run(), 0, textMode(block("a", false) + block("b", false)));
  EXPECT_EQ(readFile(dir_ / "failed"), "");
  // A list without entries runs nothing and leaves nothing to do.
  writeFile(dir_ / "failed", "old\n");
  writeList("\n");
  expectResult(run(), 0, "");
  EXPECT_EQ(readFile(dir_ / "failed"), "");
  EXPECT_EQ(names(), expectedNames({"failed"}));
}

// A refused run is not a run: the file stays as it was.
TEST_P(FailedList, IsLeftAsItWasByARefusedRun) {
  writeList("a\nmissing\n");
  writeFile(dir_ / "failed", "old\n");
  expectResult(run(), 1, textMode(std::string(REPORT_HEAD) + "missing is not git project dir\n"));
  EXPECT_EQ(readFile(dir_ / "failed"), "old\n");
  EXPECT_EQ(names(), expectedNames({"failed"}));
}

// The same file as the list runs the failures again and keeps what still
// fails: the list is read whole before the file is replaced.
TEST_P(FailedList, FeedsTheNextRunThroughOxbrelList) {
  writeList("a\nb\nc\n");
  failIn("b");
  failIn("c");
  expectResult(run(), 0, textMode(block("a", false) + block("b", true) + block("c", true)));
  options_.environment["OXBREL_LIST"] = "failed";
  passIn("c");
  expectResult(run(), 0, textMode(block("b", true) + block("c", false)));
  EXPECT_EQ(readFile(dir_ / "failed"), "b\n");
  passIn("b");
  expectResult(run(), 0, textMode(block("b", false)));
  EXPECT_EQ(readFile(dir_ / "failed"), "");
  EXPECT_EQ(names(), expectedNames({"failed"}));
}

// A path that cannot be written stops the tool before any git starts.
TEST_P(FailedList, UnwritablePathStopsEverything) {
  writeList("a\n");
  // A git that starts leaves a file in the meeting directory.
  makeDirectory(dir_ / "meeting");
  options_.environment["STAND_IN_MEETING"] = dir_ / "meeting";
  writeFile(dir_ / "a/steps", "arrive\ncwd\n");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"none/failed", "No such file or directory"}, {"a", "Is a directory"}};
  for (const auto& [path, reason] : cases) {
    options_.environment["OXBREL_FAILED"] = path;
    expectResult(run(), 1, "", textMode("\nCannot write file `" + path + "' (" + reason + ")\n"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(toPath(dir_ / "meeting")));
  EXPECT_EQ(names(), expectedNames({"meeting"}));
}

// A failure of the tool ends the run early: every run whose block was not
// written is left to do, the one being written included.
TEST_P(FailedList, HoldsTheRunsNotWrittenAfterAFailureOfTheTool) {
  writeList("a\nb\nc\n");
  // More than the output buffer: its writing fails at once.
  writeFile(dir_ / "a/steps", "bytes:20000\n");
  options_.standardOutputPath = hostPath("/dev/full");
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.standardError.starts_with(textMode("\nEnforcement failed (")))
      << result.standardError;
  EXPECT_EQ(readFile(dir_ / "failed"), "a\nb\nc\n");
  EXPECT_EQ(names(), expectedNames({"failed"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, FailedList, ::testing::Values(JobsSetting{}, JobsSetting{"4"}),
                         [](const auto& info) { return info.param ? "Jobs" + *info.param
                                                                  : std::string("JobsUnset"); });

} // namespace
} // namespace oxbrel::test
