// A project's state as one `git status --porcelain=v2 --branch -z` tells
// it, and the conditions of OXBREL_ONLY asked of it: plain values.
#pragma once

#include "common/conditions.h"

#include <optional>
#include <string>
#include <string_view>

namespace oxbrel {

struct ProjectState {
  // Tracked files changed in the work tree or the index (merge conflicts
  // too).
  bool changed = false;
  // Files git neither tracks nor ignores.
  bool untracked = false;
  // The current branch's short name; empty when detached.
  std::string branch;
  // HEAD is no branch: the pattern "HEAD", and only it, matches it.
  bool detached = false;
  // The branch has an upstream configured (also one whose branch is gone).
  bool upstream = false;
  // Commits on one side and not the other, as of the last fetch; 0 without
  // an upstream to count against.
  unsigned long long ahead = 0;
  unsigned long long behind = 0;

  bool operator==(const ProjectState&) const = default;
};

// The state in status's NUL-ended records: the "# branch." headers, and one
// record per changed ("1", "2", "u"), untracked ("?") or ignored ("!")
// path; a renamed path's record is followed by its former path. Unknown
// headers and records are passed over, as later versions of git may add
// them. Fed in parts of any size, as an output held on file is read back:
// only the record a part ends inside is kept, so a status of many paths
// costs no more memory than its longest record.
class StatusReader {
public:
  void feed(std::string_view part);
  // After the last part; a last record without its NUL counts too.
  ProjectState finish();

private:
  void read(std::string_view record);

  ProjectState state_;
  std::string partial_;
  // A renamed or copied path's former path is a field of its own, which may
  // look like anything.
  bool formerPathNext_ = false;
};

// The whole status at once.
ProjectState readProjectState(std::string_view status);

// Whether every condition holds in state; true for none.
bool conditionsHold(const Conditions& conditions, const ProjectState& state);

} // namespace oxbrel
