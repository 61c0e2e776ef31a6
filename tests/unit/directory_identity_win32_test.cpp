// Windows: paths as the system spells them, for the look at which entries
// name one directory: the "\\?\" and UNC forms included.
#include "fanout/directory_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace oxbrel {
namespace {

// Cutting the last component keeps a drive root's separator ("C:\a" gives "C:\"), but a share has
// none to keep ("\\server\share\a" gives "\\server\share"). Drive and share roots and a relative
// path give nullopt, so a climb from parent to parent ends.
TEST(ParentDirectory, StopsAtEachKindOfRoot) {
  const struct {
    std::string path;
    std::optional<std::string> parent;
  } cases[] = {
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a", "C:\\"},
      {"C:\\", std::nullopt},
      {"\\\\server\\share\\a\\b", "\\\\server\\share\\a"},
      {"\\\\server\\share\\a", "\\\\server\\share"},
      {"\\\\server\\share", std::nullopt},
      {"\\\\?\\C:\\a\\b", "\\\\?\\C:\\a"},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\", std::nullopt},
      {"\\\\?\\UNC\\server\\share\\a", "\\\\?\\UNC\\server\\share"},
      {"\\\\?\\UNC\\server\\share", std::nullopt},
      {"\\\\?\\Volume{1234}\\a", "\\\\?\\Volume{1234}"},
      {"relative", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parentDirectory(c.path), c.parent);
  }
}

// In the first row "." goes, "b\.." cancels out and the last separator is cut. A drive root must
// keep its own: "C:" alone means the current directory on that drive.
TEST(AbsoluteDirectory, KeepsTheSystemsFormsAndDropsDotsAndTrailingSeparators) {
  const struct {
    std::string path, absolute;
  } cases[] = {
      {"C:\\a\\.\\b\\..\\c\\", "C:\\a\\c"},
      {"C:/a/b/", "C:\\a\\b"},
      {"C:\\", "C:\\"},
      {"\\\\?\\C:\\a\\b", "\\\\?\\C:\\a\\b"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(absoluteDirectory(c.path), c.absolute);
  }
}

TEST(IsAbsolutePath, KnowsEveryForm) {
  for (const std::string path : {"C:\\a", "c:/a", "\\\\server\\share", "\\\\?\\C:\\a", "//x/y"})
    EXPECT_TRUE(isAbsolutePath(path)) << path;
  // "C:a" still depends on drive C's current directory and "\a" on the current drive, so neither
  // names one place by itself.
  for (const std::string path : {"a", "..\\a", "C:a", "\\a", ""})
    EXPECT_FALSE(isAbsolutePath(path)) << path;
}

} // namespace
} // namespace oxbrel
