// The program search: where the tool finds the program it runs in every
// project, once, before any child starts.
#pragma once

#include <filesystem>
#include <string_view>

namespace oxbrel {

// The full path of the program called name (a bare name such as "git"),
// found only where a repository cannot plant one: never in the current
// directory, never through an empty or relative PATH entry (which would
// resolve against the directory a child runs in).
//   POSIX: the first executable regular file name in the absolute entries of
//     PATH (the system's default search path when PATH is not set).
//   Windows: name.exe in the tool's own directory, the system directory, the
//     Windows directory, then the absolute entries of PATH; only .exe, so no
//     batch file ever runs through the command interpreter.
// Raises "Failed to spawn new process (...)" with the system's text for a
// missing file when there is none (on POSIX for a denied permission when
// only files that cannot be executed were found, as execvp reports it).
std::filesystem::path findProgram(std::string_view name);

} // namespace oxbrel
