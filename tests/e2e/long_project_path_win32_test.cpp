// End to end on Windows: a project whose path is too long to be a child's
// current directory ends the run, whatever the tool's manifest allows.
#include "tool_run.h"

#include "common/error_text.h"

#include <windows.h>

namespace oxbrel::test {
namespace {

// The first project runs; the second, 259 characters long, cannot be git's
// current directory: the run ends there with the failure, and git never runs
// in another directory in its place.
TEST_F(ToolTest, ProjectPathTooLongForACurrentDirectoryEndsTheRun) {
  const std::string base = fromPath(toPath(dir_.path()).make_preferred());
  std::string path = base;
  while (path.size() < 259) {
    const std::size_t room = 259 - path.size() - 1;
    path += '\\' + std::string(room > 100 ? (room - 100 < 2 ? 90 : 100) : room, 'p');
  }
  ASSERT_EQ(path.size(), 259u);
  makeGitProject(dir_ / "short");
  makeGitProject(path);
  writeList("short\n" + path + "\n");
  expectResult(runTool({"cwd"}), 1, textMode(base + "\\short\n\n"),
               textMode("\nFailed to spawn new process (" + systemErrorText(ERROR_DIRECTORY) +
                        ")\nWhile running git in " + path + "\n"));
}

} // namespace
} // namespace oxbrel::test
