// Windows: how UTF-8 paths and UTF-16 environment values cross to and from
// the system (malformed UTF-8 as U+FFFD, unpaired surrogates as U+FFFD).
#include "common/environment.h"
#include "projects/filesystem.h"
#include "projects/project_list.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace oxbrel {
namespace {

TEST(Win32Paths, MalformedUtf8ReachesTheSystemAsReplacementCharacter) {
  test::TempDir dir;
  // A project whose name holds U+FFFD; the list entry holds a bad byte there.
  test::makeGitProject("a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(pathExists("a\xFF" "b"));
  EXPECT_TRUE(isGitProject("a\xFF" "b"));
  EXPECT_TRUE(isGitProject("a\xC3" "b"));
  EXPECT_FALSE(isGitProject("ab"));
}

TEST(Win32Environment, UnpairedSurrogateComesBackAsReplacementCharacter) {
  const wchar_t name[] = L"OXBREL_UNIT_TEST_SURROGATE";
  const wchar_t value[] = {L'x', static_cast<wchar_t>(0xD800), L'y', 0};
  ASSERT_TRUE(SetEnvironmentVariableW(name, value));
  EXPECT_EQ(lookupEnvironmentVariable("OXBREL_UNIT_TEST_SURROGATE"), "x\xEF\xBF\xBDy");
  SetEnvironmentVariableW(name, nullptr);
  EXPECT_EQ(lookupEnvironmentVariable("OXBREL_UNIT_TEST_SURROGATE"), std::nullopt);
}

} // namespace
} // namespace oxbrel
