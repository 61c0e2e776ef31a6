// findProgram on POSIX: only absolute PATH entries, only files it can run.
#include "process/program_search.h"

#include "common/error.h"
#include "common/error_text.h"
#include "support/test_support.h"
#include "stand_in_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace oxbrel::test {
namespace {

struct SearchCase {
  const char* name;
  // PATH, with "@" standing for the scratch directory (the current one).
  const char* path;
  // The path found, relative to the scratch directory; empty: none, and the
  // search raises with the system's text for errorNumber.
  const char* found;
  int errorNumber;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class ProgramSearch : public ::testing::TestWithParam<SearchCase> {
protected:
  ProgramSearch() {
    makeDirectory(dir_ / "empty");
    makeExecutable(dir_ / "bin/git");
    makeExecutable(dir_ / "other/git");
    writeFile(dir_ / "plain/git", "not executable");
    makeDirectory(dir_ / "isdir/git");
    // Where a search through the current directory would find one.
    makeExecutable(dir_ / "git");
    makeExecutable(dir_ / "relative/git");
  }

  static void makeExecutable(const std::string& path) {
    writeFile(path, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }

  TempDir dir_;
};

TEST_P(ProgramSearch, FindsTheFirstProgramInAnAbsoluteEntry) {
  std::string path = GetParam().path;
  for (std::size_t at; (at = path.find('@')) != std::string::npos;)
    path.replace(at, 1, dir_.path());
  const ScopedEnvironment searchPath("PATH", path);
  if (*GetParam().found != '\0') {
    EXPECT_EQ(findProgram("git").string(), dir_ / GetParam().found);
  } else {
    EXPECT_EQ(errorMessageOf([] { findProgram("git"); }),
              "Failed to spawn new process (" + systemErrorText(GetParam().errorNumber) + ")");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramSearch,
    ::testing::Values(
        SearchCase{"OneEntry", "@/bin", "bin/git", 0},
        SearchCase{"FirstOfTwo", "@/empty:@/other:@/bin", "other/git", 0},
        SearchCase{"TrailingSlash", "@/bin/", "bin/git", 0},
        SearchCase{"EmptyEntrySkipped", ":@/bin", "bin/git", 0},
        SearchCase{"EmptyEntryAtTheEndSkipped", "@/empty:", "", ENOENT},
        SearchCase{"DotSkipped", ".:@/bin", "bin/git", 0},
        SearchCase{"RelativeSkipped", "relative:@/bin", "bin/git", 0},
        SearchCase{"NotExecutableSkipped", "@/plain:@/bin", "bin/git", 0},
        SearchCase{"DirectorySkipped", "@/isdir:@/bin", "bin/git", 0},
        SearchCase{"OnlyRelativeEntries", ":.:relative", "", ENOENT},
        SearchCase{"EmptyPath", "", "", ENOENT},
        SearchCase{"OnlyNotExecutable", "@/empty:@/plain", "", EACCES},
        SearchCase{"OnlyADirectory", "@/isdir", "", EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

// Without PATH the system's default search path is used, as execvp does.
TEST(ProgramSearchWithoutPath, UsesTheSystemsDefault) {
  const ScopedEnvironment unset("PATH", std::nullopt);
  const std::filesystem::path found = findProgram("sh");
  EXPECT_TRUE(found.is_absolute()) << found;
  EXPECT_EQ(found.filename(), "sh");
  EXPECT_EQ(::access(found.c_str(), X_OK), 0) << found;
}

} // namespace
} // namespace oxbrel::test
