// A branch name against a pattern as git branch --list takes it.
#pragma once

#include <string_view>

namespace oxbrel {

// Whether name matches pattern whole: "*" any run of bytes ("/" too), "?"
// any one byte, "[...]" one byte of a set (ranges "a-z", classes
// "[:digit:]", "!" or "^" first for the bytes not in it, "]" first for
// itself), "\" the next byte as it is; any other byte itself, case
// counting. A "[" without its "]", or a class that is none, matches
// nothing. The system's fnmatch is
// not used: Windows has none, and its flags differ between systems.
bool branchPatternMatches(std::string_view pattern, std::string_view name);

} // namespace oxbrel
