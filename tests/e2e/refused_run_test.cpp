// End to end: invocations the tool refuses, and where it finds the list.
#include "tool_run.h"

namespace oxbrel::test {
namespace {

struct RefusedCase {
  const char* name;
  // Were git run, the stand-in's "args" step would write them to stdout.
  std::vector<std::string> arguments;
  // Contents of ./project.list; none: no list anywhere.
  std::optional<std::string> list;
  // The problem lines after the report's head.
  std::string problems;
};

class RefusedRun : public ToolTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRun, WritesUsageAndEveryProblemAndRunsNothing) {
  makeGitProject(dir_ / "good");
  makeGitProject(dir_ / "other");
  makeDirectory(dir_ / "plain");
  writeFile(dir_ / "file.txt", "not a directory\n");
  if (GetParam().list)
    writeList(*GetParam().list);
  expectResult(runTool(GetParam().arguments), 1, textMode(std::string(REPORT_HEAD) + GetParam().problems));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRun,
    ::testing::Values(
        RefusedCase{"NoArgumentsNoList", {}, std::nullopt,
                    "No parameters given\nNo project list found\n"},
        RefusedCase{"NoArgumentsGoodList", {}, "good\nother\n", "No parameters given\n"},
        RefusedCase{"NoArgumentsBadEntries",
                    {},
                    "missing\ngood\nplain\n  file.txt \nmissing\n",
                    "No parameters given\n"
                    "missing is not git project dir\n"
                    "plain is not git project dir\n"
                    "file.txt is not git project dir\n"
                    "missing is not git project dir\n"},
        RefusedCase{"ArgumentsNoList", {"args", "status"}, std::nullopt, "No project list found\n"},
        RefusedCase{"ArgumentsBadEntry", {"args", "-s"}, "good\nplain\nother\n",
                    "plain is not git project dir\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A list without entries is no problem: nothing runs, nothing is written.
TEST_F(ToolTest, ListWithoutEntriesRunsNothingAndSucceeds) {
  for (const char* list : {"", "\n  \n\t\r\n"}) {
    writeList(list);
    expectResult(runTool({"args", "status"}), 0, "");
  }
}

// Malformed UTF-8 in a line's leading blanks or first character ends the
// run before any git, wherever the tool runs.
TEST_F(ToolTest, MalformedUtf8AtALinesStartEndsTheRunBeforeAnyGit) {
  makeGitProject(dir_ / "good");
  const struct {
    std::string list, message;
  } cases[] = {
      {"\xE9t\xE9\ngood\n", "Invalid UTF-8 sequence (at index 0)"},
      {"good\n \xE3\x80", "Attempted to decode past the end of a string (at index 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(visible(c.list));
    writeList(c.list);
    expectResult(runTool({"args", "status"}), 1, "", textMode("\n" + c.message + "\n"));
  }
}

// The stand-in's "cwd" step shows where each entry ran.
std::string inDirectory(const std::string& base, const std::string& name) {
  return base + DIRECTORY_SEPARATOR + name + "\n\n";
}

TEST_F(ToolTest, ListInHomeDirectoryWithEntriesRelativeToCurrentDirectory) {
  writeFile(home_ + "/project.list", "a\n");
  makeGitProject(dir_ / "a");
  // A directory of the list's name is passed over.
  makeDirectory(dir_ / "project.list");
  expectResult(runTool({"cwd"}), 0, textMode(inDirectory(dir_.path(), "a")));
}

TEST_F(ToolTest, ListInCurrentDirectoryComesBeforeHome) {
  writeFile(home_ + "/project.list", "missing\n");
  writeList("a\n");
  makeGitProject(dir_ / "a");
  expectResult(runTool({"cwd"}), 0, textMode(inDirectory(dir_.path(), "a")));
}

// HOME, even empty, wins over USERPROFILE; without HOME, USERPROFILE counts.
TEST_F(ToolTest, HomeDirectoryFromHomeElseUserProfile) {
  const std::string profile = dir_ / "profile";
  writeFile(profile + "/project.list", "a\n");
  makeGitProject(dir_ / "a");
  makeDirectory(dir_ / "work");
  options_.workingDirectory = dir_ / "work";
  options_.environment["USERPROFILE"] = profile;

  options_.environment["HOME"] = std::nullopt;
  // The entry counts from the current directory, where there is none.
  expectResult(runTool({"cwd"}), 1, textMode(std::string(REPORT_HEAD) + "a is not git project dir\n"));

  options_.environment["HOME"] = home_;
  expectResult(runTool({"cwd"}), 1, textMode(std::string(REPORT_HEAD) + "No project list found\n"));

  options_.environment["HOME"] = profile;
  options_.workingDirectory = dir_.path();
  expectResult(runTool({"cwd"}), 0, textMode(inDirectory(dir_.path(), "a")));
}

} // namespace
} // namespace oxbrel::test
