// Branch patterns: each case as git branch --list decides it.
#include "fanout/branch_pattern.h"

#include <gtest/gtest.h>

#include <string_view>
#include <tuple>
#include <vector>

namespace oxbrel {
namespace {

TEST(BranchPattern, MatchesAsGitBranchListDoes) {
  const std::vector<std::tuple<std::string_view, std::string_view, bool>> cases{
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mainline", false},
      {"ma*", "main", true},
      {"ma*", "master", true},
      {"ma*", "ma", true},
      {"*", "", true},
      {"*", "feature/x-y", true},
      // A star takes "/" too.
      {"*-*", "feature/x-y", true},
      {"*/*", "release/1.2", true},
      {"*/*", "main", false},
      {"release/*.2", "release/1.2", true},
      {"*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
      {"*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"**", "a/b/c", true},
      {"?", "v", true},
      {"?", "v1", false},
      {"a?b", "a-b", true},
      {"a?b", "ab", false},
      {"v[0-9]", "v1", true},
      {"v[0-9]", "va", false},
      {"[m-n]ain", "main", true},
      // Backwards, a range holds its first byte alone.
      {"a[c-a]", "ac", true},
      {"a[c-a]", "ab", false},
      {"a[]]b", "a]b", true},
      {"a[!-]b", "a]b", true},
      {"a[!-]b", "a-b", false},
      {"a[^-]b", "a]b", true},
      {"a[-]b", "a-b", true},
      {"a[b-]", "ab", true},
      {"a[b-]", "a-", true},
      {"a[b-]", "ac", false},
      {"[[:upper:]]*", "Main", true},
      {"[[:upper:]]*", "main", false},
      {"[[:digit:][:lower:]]", "7", true},
      {"[![:alnum:]]x", "-x", true},
      {"[\\]]", "]", true},
      // Escaped, a byte is itself; a pattern ending in "\" matches nothing.
      {"mai\\n", "main", true},
      {"x\\*y", "x*y", true},
      {"x\\*y", "xay", false},
      {"main\\", "main", false},
      // A set never closed matches nothing, not even a "[" itself.
      {"a[b", "a[b", false},
      {"a[b", "ab", false},
      {"*[", "x", false},
      {"[[:alpha:", "a", false},
      // A class that is none spoils its set; "[:" without ":]" is a "[".
      {"[[:foo:]a]", "a", false},
      {"[[:a]", "a", true},
      {"[[:a]", "[", true},
      {"[[:a]", ":", true},
      {"[[:]]", ":]", true},
      {"[[:space:]]", "\v", false},
      // The detached HEAD's name.
      {"HEAD", "HEAD", true},
      {"H*", "HEAD", true},
      // Bytes beyond ASCII are bytes.
      {"caf\xc3\xa9", "caf\xc3\xa9", true},
      {"caf??", "caf\xc3\xa9", true},
      {"caf?", "caf\xc3\xa9", false},
  };
  for (const auto& [pattern, name, matches] : cases)
    EXPECT_EQ(branchPatternMatches(pattern, name), matches) << pattern << " / " << name;
}

} // namespace
} // namespace oxbrel
