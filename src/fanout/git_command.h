// What every project runs: one git, found once, with exactly the user's
// arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {

inline constexpr std::string_view GIT_PROGRAM = "git";

struct GitCommand {
  // The full path findProgram gives: never a git inside a project.
  std::filesystem::path program;
  // "git", then the user's arguments.
  std::vector<std::string> commandVector;
};

// Looks git up; raises "Failed to spawn new process (...)" when there is
// none. Called only once there is a project to run.
GitCommand findGitCommand(const std::vector<std::string>& userArguments);

// The further line of a failure report that names the project whose git
// could not be started, read or waited for.
std::string runFailurePlace(const std::string& project);

} // namespace oxbrel
