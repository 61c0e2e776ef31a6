// The real git on throwaway repositories, for the end-to-end tests: a
// fixture that finds it and makes repositories with fixed identities.
#pragma once

#include "tool_run.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace oxbrel::test {

inline std::optional<std::string> findOnSearchPath(const std::string& program) {
  std::istringstream entries(getEnvironment("PATH").value_or(""));
  std::string dir;
  while (std::getline(entries, dir, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return std::nullopt;
}

class RealGit : public ToolTest {
protected:
  RealGit() {
    const std::optional<std::string> git = findOnSearchPath("git");
    if (!git) {
      skip_ = true;
      return;
    }
    git_ = *git;
    // The real git, not the stand-in; fixed identities and dates so that
    // every run of the tests writes the same bytes; nothing of the machine's
    // own configuration.
    options_.environment["PATH"] = getEnvironment("PATH");
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CONFIG",
                             "GIT_CONFIG_PARAMETERS", "GIT_CEILING_DIRECTORIES", "XDG_CONFIG_HOME",
                             "GIT_PAGER_IN_USE", "NO_COLOR"})
      options_.environment[name] = std::nullopt;
    options_.environment["GIT_CONFIG_NOSYSTEM"] = "1";
    options_.environment["GIT_AUTHOR_NAME"] = "Ann Author";
    options_.environment["GIT_AUTHOR_EMAIL"] = "ann@example.org";
    options_.environment["GIT_AUTHOR_DATE"] = "2020-01-02T03:04:05Z";
    options_.environment["GIT_COMMITTER_NAME"] = "Cid Committer";
    options_.environment["GIT_COMMITTER_EMAIL"] = "cid@example.org";
    options_.environment["GIT_COMMITTER_DATE"] = "2020-01-02T03:04:05Z";
    options_.environment["LC_ALL"] = "C";
    options_.environment["LANGUAGE"] = std::nullopt;
  }

  void SetUp() override {
    if (skip_)
      GTEST_SKIP() << "git is not on the search path";
  }

  // Runs the real git directly in dir; returns what it wrote.
  ProcessResult git(const std::string& dir, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{git_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options = options_;
    options.workingDirectory = dir;
    return runProcess(argv, options);
  }

  void gitOk(const std::string& dir, const std::vector<std::string>& arguments) {
    const ProcessResult result = git(dir, arguments);
    ASSERT_EQ(result.status, 0) << result.standardOutput << result.standardError;
  }

  // A repository holding one commit of tracked.txt.
  void makeRepository(const std::string& name, std::string_view message = "first commit") {
    gitOk(dir_.path(), {"init", "-q", name});
    writeFile(dir_ / name + "/tracked.txt", "content\n");
    gitOk(dir_ / name, {"add", "tracked.txt"});
    gitOk(dir_ / name, {"commit", "-q", "-m", std::string(message)});
  }

  std::string git_;
  bool skip_ = false;
};

} // namespace oxbrel::test
