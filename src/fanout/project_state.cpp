// A project's state from git's porcelain status, and the conditions on it.
#include "fanout/project_state.h"

#include "fanout/branch_pattern.h"

namespace oxbrel {
namespace {

// Compared as plain text in holds(), so a wildcard pattern does not match a detached HEAD.
constexpr std::string_view DETACHED_PATTERN = "HEAD";

// "<sign>N" as its number (at most the largest there is); 0 for anything
// else.
unsigned long long countAfterSign(std::string_view text, char sign) {
  // A sign with no digit after it gives 0, as does the other sign: "-3" asked for '+'.
  if (text.size() < 2 || text[0] != sign)
    return 0;
  constexpr unsigned long long MAX = ~0ULL;
  unsigned long long count = 0;
  for (const char c : text.substr(1)) {
    if (c < '0' || c > '9')
      return 0;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // The test comes before the multiplication, which would otherwise wrap round to a small count.
    // Once at MAX, the count stays there for every further digit.
    count = count > (MAX - digit) / 10 ? MAX : count * 10 + digit;
  }
  return count;
}

void readHeader(std::string_view header, ProjectState& state) {
  constexpr std::string_view HEAD = "# branch.head ";
  constexpr std::string_view UPSTREAM = "# branch.upstream ";
  constexpr std::string_view AHEAD_BEHIND = "# branch.ab ";
  if (header.starts_with(HEAD)) {
    const std::string_view head = header.substr(HEAD.size());
    state.detached = head == "(detached)";
    state.branch = state.detached ? std::string() : std::string(head);
  } else if (header.starts_with(UPSTREAM)) {
    state.upstream = true;
  } else if (header.starts_with(AHEAD_BEHIND)) {
    // "# branch.ab +2 -1" leaves "+2 -1" here: ahead becomes 2, behind 1. Without a space both
    // counts keep their values.
    const std::string_view counts = header.substr(AHEAD_BEHIND.size());
    const std::size_t space = counts.find(' ');
    if (space == std::string_view::npos)
      return;
    state.ahead = countAfterSign(counts.substr(0, space), '+');
    state.behind = countAfterSign(counts.substr(space + 1), '-');
  }
}

bool holds(const Condition& condition, const ProjectState& state) {
  switch (condition.word) {
  case ConditionWord::Changed:
    return state.changed;
  case ConditionWord::Untracked:
    return state.untracked;
  case ConditionWord::Dirty:
    return state.changed || state.untracked;
  case ConditionWord::Clean:
    return !state.changed && !state.untracked;
  case ConditionWord::Branch:
    return state.detached ? condition.pattern == DETACHED_PATTERN
                          : branchPatternMatches(condition.pattern, state.branch);
  case ConditionWord::Upstream:
    return state.upstream;
  case ConditionWord::Ahead:
    return state.upstream && state.ahead > 0;
  case ConditionWord::Behind:
    return state.upstream && state.behind > 0;
  }
  // Reached only by a value outside the enumeration; such a condition does not hold.
  return false;
}

} // namespace

void StatusReader::read(std::string_view record) {
  // Asked before the prefixes: a former path named "? x" would otherwise count as an untracked
  // file.
  if (formerPathNext_) {
    formerPathNext_ = false;
    return;
  }
  if (record.starts_with("# ")) {
    readHeader(record, state_);
  } else if (record.starts_with("1 ") || record.starts_with("u ")) {
    state_.changed = true;
  } else if (record.starts_with("2 ")) {
    state_.changed = true;
    // Kept in the reader, not in feed(), as the former path may come only with the next part.
    formerPathNext_ = true;
  } else if (record.starts_with("? ")) {
    state_.untracked = true;
  }
  // "! " is an ignored path: neither changed nor untracked.
}

void StatusReader::feed(std::string_view part) {
  for (;;) {
    const std::size_t end = part.find('\0');
    if (end == std::string_view::npos) {
      // The tail waits for the next part: "1 a" and then "b\0" are read as the one record "1 ab".
      partial_.append(part);
      return;
    }
    // A record whole within the part is read in place, without a copy. The view need not outlive
    // the call, as read() copies what it keeps.
    if (partial_.empty()) {
      read(part.substr(0, end));
    } else {
      partial_.append(part.substr(0, end));
      read(partial_);
      // Cleared only after read(), whose view points into this string.
      partial_.clear();
    }
    part.remove_prefix(end + 1);
  }
}

ProjectState StatusReader::finish() {
  // The state is not reset here, so each status needs a reader of its own.
  if (!partial_.empty()) {
    read(partial_);
    partial_.clear();
  }
  return state_;
}

ProjectState readProjectState(std::string_view status) {
  StatusReader reader;
  reader.feed(status);
  return reader.finish();
}

bool conditionsHold(const Conditions& conditions, const ProjectState& state) {
  for (const Condition& condition : conditions)
    if (holds(condition, state) == condition.negated)
      return false;
  return true;
}

} // namespace oxbrel
