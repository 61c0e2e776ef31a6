// The fixture of the summary tests: three projects, b and c failing, the
// failed list asked for, none of the user's own colour settings.
#pragma once

#include "tool_run.h"

namespace oxbrel::test {

class FailureSummaryTest : public ToolTest {
protected:
  FailureSummaryTest() {
    options_.environment["NO_COLOR"] = std::nullopt;
    for (const char* project : {"a", "b", "c"}) {
      makeGitProject(dir_ / project);
      writeFile(dir_ / project + "/steps", "cwd\n");
    }
    writeFile(dir_ / "b/steps", "exit:1\n");
    writeFile(dir_ / "c/steps", "exit:2\n");
    writeList("a\nb\nc\n");
    options_.environment["OXBREL_FAILED"].emplace(dir_ / "failed");
  }

  ProcessResult run() { return runTool({"file:steps"}); }

  std::string blocks() const {
    return dir_.path() + DIRECTORY_SEPARATOR + "a\n\nError in b\n\nError in c\n\n";
  }
};

inline constexpr std::string_view SUMMARY = "2 of 3 runs failed: b, c";

} // namespace oxbrel::test
