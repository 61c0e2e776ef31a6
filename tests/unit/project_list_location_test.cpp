// findProjectList over the places a list may be and the HOME / USERPROFILE
// situations. The environment is set inside this process, which works the
// same natively and under Wine.
#include "projects/project_list_location.h"

#include "projects/filesystem.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace oxbrel {
namespace {

const std::string NAME = "project.list";

// Directories for one test: the current one ("cwd") and two home candidates,
// each of which may get a list file or a directory of the list's name.
class FindProjectList : public ::testing::Test {
protected:
  FindProjectList()
      : cwd(temp / "cwd"), home(temp / "home"), profile(temp / "profile"),
        homeList(home + std::string(PATH_SEPARATOR) + NAME),
        profileList(profile + std::string(PATH_SEPARATOR) + NAME) {
    test::makeDirectory(cwd);
    test::makeDirectory(home);
    test::makeDirectory(profile);
    std::filesystem::current_path(test::toPath(cwd));
  }

  void setHome(std::optional<std::string> value) { homeVar.emplace("HOME", std::move(value)); }
  void setProfile(std::optional<std::string> value) {
    profileVar.emplace("USERPROFILE", std::move(value));
  }

  test::TempDir temp;
  const std::string cwd, home, profile, homeList, profileList;
  std::optional<test::ScopedEnvironment> homeVar, profileVar;
};

TEST_F(FindProjectList, CurrentDirectoryWinsAndIsReturnedAsTheBareName) {
  test::writeFile(cwd + "/" + NAME, "a\n");
  test::writeFile(homeList, "b\n");
  setHome(home);
  setProfile(profile);
  EXPECT_EQ(findProjectList(NAME), NAME);
}

TEST_F(FindProjectList, HomeFileWhenTheCurrentDirectoryHasNone) {
  test::writeFile(homeList, "");
  setHome(home);
  setProfile(profile);
  EXPECT_EQ(findProjectList(NAME), homeList);
}

TEST_F(FindProjectList, DirectoryOfTheNameIsPassedOver) {
  test::makeDirectory(cwd + "/" + NAME);
  setHome(home);
  setProfile(std::nullopt);
  EXPECT_EQ(findProjectList(NAME), std::nullopt);

  test::writeFile(homeList, "");
  EXPECT_EQ(findProjectList(NAME), homeList);
}

TEST_F(FindProjectList, HomeDirectoryOfTheNameIsPassedOverToo) {
  test::makeDirectory(homeList);
  setHome(home);
  EXPECT_EQ(findProjectList(NAME), std::nullopt);
}

TEST_F(FindProjectList, HomeWithoutTheFileHidesUserProfile) {
  test::writeFile(profileList, "");
  setProfile(profile);
  for (const std::string& value : {home, temp / "no-such-dir"}) {
    SCOPED_TRACE(value);
    setHome(value);
    EXPECT_EQ(findProjectList(NAME), std::nullopt);
  }
}

TEST_F(FindProjectList, UserProfileWhenHomeIsNotSet) {
  test::writeFile(profileList, "");
  setHome(std::nullopt);
  setProfile(profile);
  EXPECT_EQ(findProjectList(NAME), profileList);
  EXPECT_EQ(homeDirectory(), profile);
}

TEST_F(FindProjectList, OnlyTheCurrentDirectoryWhenNeitherIsSet) {
  setHome(std::nullopt);
  setProfile(std::nullopt);
  EXPECT_EQ(homeDirectory(), std::nullopt);
  EXPECT_EQ(findProjectList(NAME), std::nullopt);
  test::writeFile(NAME, "");
  EXPECT_EQ(findProjectList(NAME), NAME);
}

TEST_F(FindProjectList, EmptyHomeIsPresentAndNamesTheRoot) {
  test::writeFile(profileList, "");
  setHome("");
  setProfile(profile);
  EXPECT_EQ(homeDirectory(), "");
  // The candidate is the separator and the name: the root directory's file,
  // which a test may not create. Whatever the root holds, USERPROFILE is not
  // consulted.
  const std::string rootList = std::string(PATH_SEPARATOR) + NAME;
  const std::optional<std::string> found = findProjectList(NAME);
  if (isUsableListFile(rootList))
    EXPECT_EQ(found, rootList);
  else
    EXPECT_EQ(found, std::nullopt);
}

TEST_F(FindProjectList, HomeEndingInASeparatorGivesTwoSeparators) {
  const std::string sep(PATH_SEPARATOR);
  test::writeFile(homeList, "");
  setHome(home + sep);
  EXPECT_EQ(findProjectList(NAME), home + sep + sep + NAME);
}

TEST_F(FindProjectList, RelativeHomeResolvesAgainstTheCurrentDirectory) {
  test::writeFile(cwd + "/sub/" + NAME, "");
  setHome("sub");
  EXPECT_EQ(findProjectList(NAME), "sub" + std::string(PATH_SEPARATOR) + NAME);
}

TEST_F(FindProjectList, EmptyListFileIsUsable) {
  test::writeFile(NAME, "");
  setHome(home);
  EXPECT_TRUE(isUsableListFile(NAME));
  EXPECT_FALSE(isUsableListFile("missing"));
  EXPECT_FALSE(isUsableListFile(home));
  EXPECT_EQ(findProjectList(NAME), NAME);
}

} // namespace
} // namespace oxbrel
