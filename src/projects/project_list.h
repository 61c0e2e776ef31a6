// Reading the project list file and checking its entries.
#pragma once

#include "common/types.h"
#include "projects/filesystem.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {

inline constexpr std::string_view NOT_GIT_PROJECT_SUFFIX = " is not git project dir";

// The file's lines (split at line feeds only), trimmed, blank ones skipped.
// Raises on a file that cannot be opened, read or closed, on malformed UTF-8
// in a line's leading blanks, and, where the system names files by Unicode
// text (NAMES_ARE_UNICODE), anywhere in its entry.
ProjectList readProjectList(const std::string& listPath);

// readProjectList of a file already opened from listPath; closes it.
ProjectList readProjectList(const std::string& listPath, FilePtr file);

// The entries of everything left in a stream that stays open (standard
// input); a failed read raises as for the file.
ProjectList readProjectListStream(std::FILE* stream);

// Raises "Cannot open file `<listPath>' in mode `rb' (<error text>)".
[[noreturn]] void throwOpenFailure(const std::string& listPath, int errorNumber);

// The entries of a list file's contents; readProjectList without the file.
ProjectList parseProjectList(std::string_view contents);

// An existing directory with a .git entry of any kind in it.
bool isGitProject(const std::string& dir);

// The places of the entries that fail isGitProject, in list order.
std::vector<std::size_t> nonProjectPlaces(const ProjectList& projects);

// Appends "<entry> is not git project dir" for every entry that fails
// isGitProject, in list order.
void checkProjects(const ProjectList& projects, ProblemList& problems);

} // namespace oxbrel
