// Which repository a project directory belongs to: a repository and its
// linked worktrees are different directories that share one git directory.
#pragma once

#include <optional>
#include <string>

namespace oxbrel {

// The directory every worktree of the project's repository shares: the
// project's .git directory, or the one a .git file ("gitdir: <path>") names,
// followed by that directory's "commondir" file when it has one. Relative
// paths count from the file's own directory, as git reads them. Nothing when
// the project has no readable .git of either kind.
std::optional<std::string> commonGitDirectory(const std::string& project);

} // namespace oxbrel
