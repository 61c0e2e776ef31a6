// Unit tests of the environment lookup and of the entries a child gets.
#include "common/environment.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {
namespace {

// The lookup returns an optional, so a variable set to nothing must differ from one not set at
// all. Each block holds the variable in one state while it asks.
TEST(LookupEnvironmentVariable, SetEmptyAndUnsetAreDistinct) {
  const std::string name = "OXBREL_UNIT_TEST_VARIABLE";
  {
    test::ScopedEnvironment unset(name, std::nullopt);
    EXPECT_EQ(lookupEnvironmentVariable(name), std::nullopt);
  }
  {
    test::ScopedEnvironment empty(name, "");
    // An empty optional never equals "", so this fails if a set but empty variable is reported as
    // unset.
    EXPECT_EQ(lookupEnvironmentVariable(name), "");
  }
  {
    // Longer than the first buffer the Windows lookup tries, and non-ASCII.
    const std::string value = std::string(1000, 'x') + " \xC3\xA9\xF0\x9F\x98\x80 %PATH% ";
    // The "%PATH%" in the value must come back as written, not expanded.
    test::ScopedEnvironment set(name, value);
    EXPECT_EQ(lookupEnvironmentVariable(name), value);
  }
}

// A child's entries: an inherited variable a change names is replaced, or
// left out when the change removes it, by the platform's comparison of
// names; the rest stay in their order.
TEST(EnvironmentWith, SetsTheChangesOverTheInheritedEntries) {
  using Entries = std::vector<std::string>;
  // The comparison is passed in, so the POSIX and the Windows rule are both checked on whichever
  // platform runs the test.
  const auto exact = [](std::string_view left, std::string_view right) { return left == right; };
  const auto anyCase = [](std::string_view left, std::string_view right) {
    // With both ends given, std::equal is false for names of different length, so a name never
    // matches a longer one it begins.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  };
  // A name ends at the first '=' after its first character: "=C:=C:\work" is named "=C:" and
  // "B=a=b" is named "B". "NOVALUE" has no '=' and is a name as a whole.
  const Entries inherited{"=C:=C:\\work", "A=1", "GIT_EDITOR=vi", "Path=x", "B=a=b", "NOVALUE"};
  const struct {
    const char* name;
    Entries set;
    // Bare names, while set holds whole "NAME=value" entries.
    Entries removed;
    bool caseBlind;
    // What is left of the inherited entries comes first, then the set ones in their own order.
    // Setting GIT_EDITOR and then A puts them at the end that way round, although A was inherited
    // first.
    Entries expected;
  } cases[] = {
      {.name = "nothing set", .set = {}, .removed = {}, .caseBlind = false, .expected = inherited},
      {.name = "added at the end",
       .set = {"C=3"},
       .removed = {},
       .caseBlind = false,
       .expected = {"=C:=C:\\work", "A=1", "GIT_EDITOR=vi", "Path=x", "B=a=b", "NOVALUE", "C=3"}},
      {.name = "replaced, not repeated",
       .set = {"GIT_EDITOR=false", "A="},
       .removed = {},
       .caseBlind = false,
       .expected = {"=C:=C:\\work", "Path=x", "B=a=b", "NOVALUE", "GIT_EDITOR=false", "A="}},
      {.name = "a value's '=' is no name's end",
       .set = {"B=c"},
       .removed = {},
       .caseBlind = false,
       .expected = {"=C:=C:\\work", "A=1", "GIT_EDITOR=vi", "Path=x", "NOVALUE", "B=c"}},
      {.name = "a name starting with '='",
       .set = {"=C:=D:\\"},
       .removed = {},
       .caseBlind = false,
       .expected = {"A=1", "GIT_EDITOR=vi", "Path=x", "B=a=b", "NOVALUE", "=C:=D:\\"}},
      {.name = "case counts on POSIX",
       .set = {"PATH=y"},
       .removed = {},
       .caseBlind = false,
       .expected = {"=C:=C:\\work", "A=1", "GIT_EDITOR=vi", "Path=x", "B=a=b", "NOVALUE",
                    "PATH=y"}},
      {.name = "not on Windows",
       .set = {"PATH=y"},
       .removed = {},
       .caseBlind = true,
       .expected = {"=C:=C:\\work", "A=1", "GIT_EDITOR=vi", "B=a=b", "NOVALUE", "PATH=y"}},
      {.name = "removed, with or without a value; absent ones change nothing",
       .set = {"C=3"},
       .removed = {"A", "NOVALUE", "GONE"},
       .caseBlind = false,
       .expected = {"=C:=C:\\work", "GIT_EDITOR=vi", "Path=x", "B=a=b", "C=3"}},
      {.name = "a removed name is no prefix",
       .set = {},
       .removed = {"GIT"},
       .caseBlind = false,
       .expected = inherited},
      {.name = "removed by the platform's comparison",
       .set = {},
       .removed = {"path"},
       .caseBlind = true,
       .expected = {"=C:=C:\\work", "A=1", "GIT_EDITOR=vi", "B=a=b", "NOVALUE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two lambdas have different types, so the choice is made between two whole calls and not
    // between two comparisons.
    EXPECT_EQ(c.caseBlind ? environmentWith(inherited, c.set, c.removed, anyCase)
                          : environmentWith(inherited, c.set, c.removed, exact),
              c.expected);
  }
}

} // namespace
} // namespace oxbrel
