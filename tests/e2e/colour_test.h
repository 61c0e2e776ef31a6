// The fixture of the colour tests: none of the user's own colour settings,
// one project.
#pragma once

#include "tool_run.h"

namespace oxbrel::test {

class ColourTest : public ToolTest {
protected:
  ColourTest() {
    options_.environment["GIT_PAGER_IN_USE"] = std::nullopt;
    options_.environment["NO_COLOR"] = std::nullopt;
    makeGitProject(dir_ / "a");
    writeList("a\n");
  }
};

} // namespace oxbrel::test
