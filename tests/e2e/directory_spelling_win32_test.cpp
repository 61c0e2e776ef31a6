// End to end on Windows: entries naming one directory in the system's other
// spellings ("\\?\" forms, which the C++ library takes for relative paths)
// take turns at once, as the same text does.
#include "tool_run.h"

#include <initializer_list>
#include <string_view>

namespace oxbrel::test {
namespace {

// Pieces appended in turn: g++ 12 warns falsely (-Wrestrict) of a literal
// put before a string with "+", or assigned to one, in this test.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces)
    text.append(piece);
  return text;
}

// Each run counts the runs present while it is: one, when they take turns.
TEST_F(ToolTest, EntriesInTheLongPathFormTakeTurnsWithTheirOtherSpelling) {
  const std::string base = fromPath(toPath(dir_.path()).make_preferred());
  const std::string longForm = joined({"\\\\?\\", base});
  makeGitProject(dir_ / "a");
  makeGitProject(dir_ / "main");
  // A linked worktree whose .git names the shared directory in the long
  // form takes turns with its repository.
  writeFile(dir_ / "main/.git/worktrees/w/commondir", "../..\n");
  writeFile(dir_ / "w/.git", joined({"gitdir: ", longForm, "\\main\\.git\\worktrees\\w\n"}));
  makeDirectory(dir_ / "meeting");
  options_.environment["STAND_IN_MEETING"] = hostPath(dir_ / "meeting");
  options_.environment["OXBREL_JOBS"] = std::string("4");
  const std::string lists[] = {joined({"a\n", longForm, "\\a\n"}),
                               joined({longForm, "\\a\n", base, "\\a\\\n"}), "main\nw\n",
                               joined({longForm, "\\main\nw\n"})};
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    writeList(list);
    expectResult(runTool({"arrive", "sleep:50", "present", "depart"}), 0,
                 textMode("1\n\n1\n\n"));
  }
}

} // namespace
} // namespace oxbrel::test
