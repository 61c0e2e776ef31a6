// Which git directory a project's worktree shares: read from .git and
// commondir as git reads them; which projects' repositories lie one in the
// other.
#include "fanout/git_directory.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace oxbrel {
namespace {

using test::TempDir;
using test::toPath;
using test::writeFile;

struct CommonCase {
  const char* name;
  // The project "p" gets this .git file; empty: a .git directory.
  std::string dotGitFile;
  // "main/.git/worktrees/w/commondir"'s contents; empty: no such file.
  std::string commondir;
  // Where the answer must lead, relative to the scratch directory; empty:
  // no answer.
  std::string expected;
};

class CommonGitDirectory : public ::testing::TestWithParam<CommonCase> {};

TEST_P(CommonGitDirectory, FollowsTheGitFileAndCommondir) {
  const TempDir dir;
  test::makeDirectory(dir / "main/.git/worktrees/w");
  test::makeDirectory(dir / "p");
  const CommonCase& c = GetParam();
  // "<abs>" stands for the scratch directory's absolute path.
  const auto absolute = [&](std::string text) {
    if (const std::size_t at = text.find("<abs>"); at != std::string::npos)
      text.replace(at, 5, dir.path());
    return text;
  };
  const std::string dotGit = absolute(c.dotGitFile);
  if (dotGit.empty())
    test::makeDirectory(dir / "p/.git");
  else
    writeFile(dir / "p/.git", dotGit);
  if (!c.commondir.empty())
    writeFile(dir / "main/.git/worktrees/w/commondir", absolute(c.commondir));

  const std::optional<std::string> common = commonGitDirectory(dir / "p");
  if (c.expected.empty()) {
    EXPECT_FALSE(common) << *common;
    return;
  }
  ASSERT_TRUE(common);
  EXPECT_TRUE(std::filesystem::equivalent(toPath(*common), toPath(dir / c.expected))) << *common;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CommonGitDirectory,
    ::testing::Values(
        CommonCase{"OwnDirectory", "", "", "p/.git"},
        CommonCase{"LinkedWorktree", "gitdir: ../main/.git/worktrees/w\n", "../..\n", "main/.git"},
        CommonCase{"AbsoluteGitdirCrLf", "gitdir: <abs>/main/.git/worktrees/w\r\n", "../..\r\n",
                   "main/.git"},
        CommonCase{"AbsoluteCommondirNoLineEnd", "gitdir: ../main/.git/worktrees/w",
                   "<abs>/main/.git", "main/.git"},
        // A submodule's git directory shares nothing: it has no commondir.
        CommonCase{"GitdirWithoutCommondir", "gitdir: ../main/.git/worktrees/w\n", "",
                   "main/.git/worktrees/w"},
        CommonCase{"NotAGitFile", "worktree of nothing\n", "", ""},
        CommonCase{"EmptyGitdir", "gitdir: \n", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommonGitDirectoryMissing, NoGitAtAllGivesNothing) {
  const TempDir dir;
  test::makeDirectory(dir / "p");
  EXPECT_FALSE(commonGitDirectory(dir / "p"));
}

struct MeetCase {
  const char* name;
  const char* one;
  const char* other;
  bool meet;
};

class RepositoriesMeet : public ::testing::TestWithParam<MeetCase> {};

// One layout for all: a superproject and its submodule (its git directory
// under the superproject's), a nested repository, a linked worktree, and
// repositories side by side whose names share a beginning.
TEST_P(RepositoriesMeet, WhenOneLiesInTheOther) {
  const TempDir dir;
  for (const char* repository : {"a", "ab", "outer", "outer/inner", "main"})
    test::makeDirectory(dir / (std::string(repository) + "/.git"));
  test::makeDirectory(dir / "super/.git/modules/sub");
  test::makeDirectory(dir / "super/sub");
  writeFile(dir / "super/sub/.git", "gitdir: ../.git/modules/sub\n");
  // The submodule's repository used from a work tree outside the superproject.
  test::makeDirectory(dir / "apart");
  writeFile(dir / "apart/.git", "gitdir: ../super/.git/modules/sub\n");
  test::makeDirectory(dir / "main/.git/worktrees/w");
  writeFile(dir / "main/.git/worktrees/w/commondir", "../..\n");
  test::makeDirectory(dir / "w");
  writeFile(dir / "w/.git", "gitdir: ../main/.git/worktrees/w\n");

  const MeetCase& c = GetParam();
  const RepositoryPlace one = repositoryPlace(dir / c.one);
  const RepositoryPlace other = repositoryPlace(dir / c.other);
  EXPECT_EQ(mayMeet(one, other), c.meet);
  EXPECT_EQ(mayMeet(other, one), c.meet);

  // As a run looks at them: one walk of the directories above both, the
  // second place made from what the first one found.
  KnownDirectories known;
  const RepositoryPlace first = repositoryPlace(dir / c.one, known);
  const RepositoryPlace second = repositoryPlace(dir / c.other, known);
  EXPECT_EQ(mayMeet(first, second), c.meet);
  EXPECT_EQ(mayMeet(second, first), c.meet);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RepositoriesMeet,
    ::testing::Values(MeetCase{"OneDirectoryByOtherText", "a", "outer/../a/.", true},
                      MeetCase{"SideBySideWithOneBeginning", "a", "ab", false},
                      MeetCase{"LinkedWorktree", "main", "w", true},
                      MeetCase{"SuperprojectAndSubmodule", "super", "super/sub", true},
                      MeetCase{"SubmoduleRepositoryFromOutside", "super", "apart", true},
                      MeetCase{"NestedRepository", "outer", "outer/inner", true},
                      MeetCase{"SubmoduleAndAnotherNestedOne", "super/sub", "outer/inner", false},
                      MeetCase{"Unrelated", "super", "outer", false},
                      MeetCase{"MissingProject", "missing", "a", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxbrel
