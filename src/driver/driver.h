// The tool's top: validate, then either report the problems or run.
#pragma once

#include "common/types.h"
#include "settings/settings.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {

inline constexpr std::string_view USAGE_TEXT =
    "oxbrel to run git commands on many projects\n"
    "Checks for project.list file in current directory and in home directory\n"
    "Usage: oxbrel git_command parameters";
inline constexpr std::string_view PROBLEMS_HEADER = "\nProblems:\n";
inline constexpr std::string_view PROJECT_LIST_NAME = "project.list";
// The exit status of a run over the projects in which a run failed, when
// OXBREL_STATUS asks for it.
inline constexpr int FAILED_RUNS_STATUS = 2;

// Everything wrong with the invocation, in check order: "No parameters
// given" when args holds no user argument, the problems of the tool's
// settings, then either "No project list found" (or, for a list the settings
// name, `No project list found at "<name>"`) alone or one message per bad
// project entry. Reads the settings from the environment into settings, and
// fills projects from the list file when one was found. When the settings
// skip missing entries, a bad entry is no problem: its place in projects
// goes to skipped instead (in list order).
ProblemList collectProblems(const std::vector<std::string>& args, Settings& settings,
                            ProjectList& projects, std::vector<std::size_t>& skipped);

// Produces the process's argument vector (element 0 is the program).
using ArgumentSource = std::function<std::vector<std::string>()>;

// The whole run: the argument vector from arguments (a failure there is
// reported like any other), the problem report or the git runs, the failure
// report on standard error, the final flush. Returns the exit status.
int runTool(const ArgumentSource& arguments);

} // namespace oxbrel
