// The failed list's file written through symbolic links.
#include "common/error.h"
#include "record/replacement_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace oxbrel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

struct LinkCase {
  const char* name;
  // Each link's path and what it holds; the first is the one named.
  std::vector<std::pair<std::string, std::string>> links;
  // The file that gets the contents.
  std::string written;
};

// Whatever the links, each stays as it was, the file at their end gets the
// contents, and no temporary file is left in any directory.
TEST(ReplacementFile, WritesThroughSymbolicLinks) {
  TempDir dir;
  const std::vector<LinkCase> cases{
      {"relative", {{"failed", "real"}}, "real"},
      {"a chain through a subdirectory, each read from its own directory",
       {{"failed", "sub/middle"}, {"sub/middle", "end"}},
       "sub/end"},
      {"absolute", {{"failed", dir / "abs/real"}}, "abs/real"},
      {"to a file not there yet", {{"failed", "sub/new"}}, "sub/new"},
  };
  for (const LinkCase& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all("failed");
    fs::remove_all("sub");
    fs::remove_all("abs");
    fs::create_directories("sub");
    fs::create_directories("abs");
    for (const auto& [link, target] : test.links)
      fs::create_symlink(target, link);
    if (test.written != "sub/new")
      writeFile(dir / test.written, "old\n");
    ReplacementFile file("failed");
    file.replace("a\nb\n");
    EXPECT_EQ(readFile(dir / test.written), "a\nb\n");
    for (const auto& [link, target] : test.links) {
      ASSERT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link).string(), target);
    }
    for (const auto& entry : fs::recursive_directory_iterator("."))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
          << entry.path();
  }
}

// Links that lead round in a circle name no file: refused before anything
// runs, as any path that cannot be written.
TEST(ReplacementFile, RefusesLinksInACircle) {
  TempDir dir;
  fs::create_symlink("other", "failed");
  fs::create_symlink("failed", "other");
  try {
    ReplacementFile file("failed");
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Cannot write file `failed' (Too many levels of symbolic links)");
  }
  EXPECT_TRUE(fs::is_symlink("failed"));
}

} // namespace
} // namespace oxbrel
