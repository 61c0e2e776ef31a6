// A project list the user names instead of the search: a path, or standard
// input.
#pragma once

#include "common/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace oxbrel {

// The name that stands for standard input.
inline constexpr std::string_view STANDARD_INPUT_LIST = "-";

// `No project list found at "<name>"`: the name given names nothing, or a
// directory.
std::string namedListProblem(const std::string& name);

// The entries of the list the user named: standard input read to its end for
// STANDARD_INPUT_LIST, otherwise the file at that path (anything that can be
// opened and read: a named pipe too). Nothing when the path names nothing or
// a directory. Other failures to open, read or close it raise as for the
// searched list.
std::optional<ProjectList> readNamedProjectList(const std::string& name);

} // namespace oxbrel
