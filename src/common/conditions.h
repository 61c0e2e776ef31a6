// The state an entry must be in for its run to start (OXBREL_ONLY): plain
// values the settings make and the fan-out asks of each project.
#pragma once

#include <string>
#include <vector>

namespace oxbrel {

enum class ConditionWord : unsigned char {
  // The work tree or the index has changes to tracked files.
  Changed,
  // There are untracked files git does not ignore.
  Untracked,
  // Changed or untracked.
  Dirty,
  // Neither.
  Clean,
  // The current branch's short name matches pattern; a detached HEAD is
  // "HEAD".
  Branch,
  // The current branch has an upstream.
  Upstream,
  // The branch has commits its upstream has not.
  Ahead,
  // The upstream has commits the branch has not.
  Behind,
};

struct Condition {
  ConditionWord word = ConditionWord::Clean;
  // "!": the opposite.
  bool negated = false;
  // For Branch only: as git branch --list takes it.
  std::string pattern;

  bool operator==(const Condition&) const = default;
};

// An entry runs only when every one holds; none: every entry runs.
using Conditions = std::vector<Condition>;

} // namespace oxbrel
