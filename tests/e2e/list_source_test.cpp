// End to end: a project list named by OXBREL_LIST instead of the search.
#include "tool_run.h"

namespace oxbrel::test {
namespace {

class NamedList : public ToolTest {
protected:
  NamedList() {
    makeGitProject(dir_ / "a");
    makeGitProject(dir_ / "b");
    makeGitProject(dir_ / "searched");
    // What the search would find: never used while a list is named.
    writeList("searched\n");
  }

  std::string ranIn(const std::string& name) const {
    return dir_.path() + DIRECTORY_SEPARATOR + name + "\n\n";
  }
};

struct SourceCase {
  const char* name;
  // OXBREL_LIST's value.
  std::string value;
  // Written to lists/mine; standard input is the null device unless the
  // value is "-", when it is this file.
  std::string contents;
  std::string expected;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class NamedListSource : public NamedList, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(NamedListSource, ReplacesTheSearch) {
  writeFile(dir_ / "lists/mine", GetParam().contents);
  options_.environment["OXBREL_LIST"] = GetParam().value;
  if (GetParam().value == "-")
    options_.standardInput = dir_ / "lists/mine";
  const ProcessResult result = runTool({"cwd"});
  std::string expected;
  for (const char c : GetParam().expected)
    expected += c == 'a' ? ranIn("a") : c == 'b' ? ranIn("b") : ranIn("searched");
  expectResult(result, 0, textMode(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedListSource,
    ::testing::Values(
        // Relative to the current directory; trimmed, blank lines skipped,
        // duplicates kept, as the searched list.
        SourceCase{"RelativePath", "lists/mine", " b\r\n\na\nb\n", "bab"},
        SourceCase{"StandardInput", "-", "a\r\nb", "ab"},
        // The empty value asks for nothing: the search.
        SourceCase{"EmptyValue", "", "a\n", "s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard input is read as raw bytes to its end, also past a Ctrl+Z that
// a text-mode read would stop at; git gets nothing of it.
TEST_F(NamedList, StandardInputReadWholeLeavesNothingForGit) {
  writeFile(dir_ / "input", "a\n\x1a\n");
  options_.environment["OXBREL_LIST"] = "-";
  options_.standardInput = dir_ / "input";
  expectResult(runTool({"stdin"}), 1,
               textMode(std::string(REPORT_HEAD) + "\x1a is not git project dir\n"));
  writeFile(dir_ / "input", "a\n");
  expectResult(runTool({"stdin", outStep("end")}), 0, textMode("end\n"));
}

struct MissingCase {
  const char* name;
  std::string value;
  std::vector<std::string> arguments;
  std::string problems;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class NamedListMissing : public NamedList, public ::testing::WithParamInterface<MissingCase> {};

// A name that gives no list is a problem in the place of "No project list
// found": the search is not made instead, and nothing runs.
TEST_P(NamedListMissing, IsAProblem) {
  makeDirectory(dir_ / "lists");
  options_.environment["OXBREL_LIST"] = GetParam().value;
  expectResult(runTool(GetParam().arguments), 1,
               textMode(std::string(REPORT_HEAD) + GetParam().problems));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedListMissing,
    ::testing::Values(
        MissingCase{"NoSuchFile", "lists/none", {"args"},
                    "No project list found at \"lists/none\"\n"},
        MissingCase{"NoSuchDirectory", "none/list", {"args"},
                    "No project list found at \"none/list\"\n"},
        MissingCase{"Directory", "lists", {"args"}, "No project list found at \"lists\"\n"},
        MissingCase{"AfterMissingArguments", "lists/none", {},
                    "No parameters given\nNo project list found at \"lists/none\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Its entries are checked as the searched list's are.
TEST_F(NamedList, EntriesAreChecked) {
  writeFile(dir_ / "mine", "a\nmissing\n");
  options_.environment["OXBREL_LIST"] = "mine";
  expectResult(runTool({"args"}), 1,
               textMode(std::string(REPORT_HEAD) + "missing is not git project dir\n"));
}

} // namespace
} // namespace oxbrel::test
