// End to end on every platform: redirected output gives git no hint of a
// terminal (the terminal cases are in terminal_colour_posix_test.cpp).
#include "colour_test.h"

namespace oxbrel::test {
namespace {

using RedirectedColour = ColourTest;

TEST_F(RedirectedColour, FileGetsNoPagerVariable) {
  expectResult(runTool({"env:GIT_PAGER_IN_USE"}), 0, textMode("GIT_PAGER_IN_USE not set\n\n"));
}

TEST_F(RedirectedColour, UsersOwnPagerVariableReachesGit) {
  options_.environment["GIT_PAGER_IN_USE"] = std::string("1");
  expectResult(runTool({"env:GIT_PAGER_IN_USE"}), 0, textMode("GIT_PAGER_IN_USE=1\n\n"));
}

} // namespace
} // namespace oxbrel::test
