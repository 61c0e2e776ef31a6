// Which repository a project directory belongs to: a repository and its
// linked worktrees are different directories that share one git directory;
// a submodule's git directory lies within its superproject's, a nested
// repository's work tree within another's.
#pragma once

#include "fanout/directory_identity.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace oxbrel {

// The directory every worktree of the project's repository shares: the
// project's .git directory, or the one a .git file ("gitdir: <path>") names,
// followed by that directory's "commondir" file when it has one. Relative
// paths count from the file's own directory, as git reads them. Nothing when
// the project has no readable .git of either kind.
std::optional<std::string> commonGitDirectory(const std::string& project);

// Where git works for a project: its directory and its shared git directory,
// each followed by every directory above it up to the root (innermost
// first; a part that cannot be looked at is empty).
struct RepositoryPlace {
  std::vector<DirectoryIdentity> workTree;
  std::vector<DirectoryIdentity> gitDirectory;
};

// The directories looked at so far, for one run: the entries of a list
// mostly share the directories above them, each then looked at once a run
// rather than once an entry.
class KnownDirectories {
public:
  struct Upwards {
    // Whether the directory itself could be looked at.
    bool lookedAt = false;
    // Its identity and those of each directory above it, innermost first;
    // one that cannot be looked at is left out.
    std::vector<DirectoryIdentity> chain;
  };

  // For a directory as absoluteDirectory gives it.
  const Upwards& upwards(const std::string& directory);

private:
  std::unordered_map<std::string, Upwards> known_;
};

RepositoryPlace repositoryPlace(const std::string& project, KnownDirectories& known);
RepositoryPlace repositoryPlace(const std::string& project);

// Whether git in one place may work in the other's repository: the same
// directory or git directory, or one inside the other (a superproject's
// fetch goes on into its submodules' git directories under its own, a
// nested repository lies in the other's work tree).
bool mayMeet(const RepositoryPlace& one, const RepositoryPlace& other);

} // namespace oxbrel
