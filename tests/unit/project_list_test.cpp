// Reading the project list (line splitting, trimming, errors) and the check
// of each entry.
#include "projects/project_list.h"

#include "common/error.h"
#include "projects/filesystem.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace oxbrel {
namespace {

using namespace std::string_literals;

// Checks how the bytes of a project list become entries, and which entries count as git projects.
// One table of cases goes through parseProjectList directly and then through readProjectList by
// way of a real file, so both must agree. Failures are compared as text, which failureOf takes
// from the thrown Error. Tests that touch files create a TempDir first, since the relative names
// they use afterwards resolve inside it.
struct ListCase {
  const char* name;
  std::string contents;
  ProjectList entries;
};

// Blank lines vanish, and the ideographic space E3 80 80 counts as blank too. A CR is trimmed only
// at the ends of a line: "a\rb\rc\r" loses its last one and keeps the others. Literals such as
// "a\x1A" "b" are split because "b" is a hex digit and would otherwise join the escape. Contents
// with a NUL need the s suffix, or they would end there.
const ListCase LIST_CASES[] = {
    {"empty file", "", {}},
    {"blank lines only", "\n\n \t\n\r\n\xE3\x80\x80\n", {}},
    {"LF line ends", "a\nb c\n", {"a", "b c"}},
    {"CR LF line ends", "a\r\nb c\r\n", {"a", "b c"}},
    {"no final line feed", "a\nb", {"a", "b"}},
    {"single line without line feed", "a", {"a"}},
    {"bare CR is one line", "a\rb\rc\r", {"a\rb\rc"}},
    {"blank lines between entries", "\na\n\n  \nb\n\n", {"a", "b"}},
    {"NUL inside a line", "a\0b\nc\n"s, {"a\0b"s, "c"}},
    {"Ctrl-Z inside a line and after it", "a\x1A" "b\n\x1A\nc\n", {"a\x1A" "b", "\x1A", "c"}},
    {"byte-order mark stays in the first entry", "\xEF\xBB\xBF" "a\nb\n", {"\xEF\xBB\xBF" "a", "b"}},
    {"duplicates and order kept", "b\na\nb\n", {"b", "a", "b"}},
    {"comment syntax is not special", "# x\n~/y\n$HOME\n", {"# x", "~/y", "$HOME"}},
};

TEST(ParseProjectList, SplitsAtLineFeedsOnlyAndTrims) {
  for (const ListCase& c : LIST_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseProjectList(c.contents), c.entries);
  }
}

// Only Error is caught, so an exception of another kind escapes and fails the test instead of
// passing for an expected message.
std::string failureOf(auto&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  // A fixed text makes an action that did not throw show up as an ordinary mismatch.
  return "no error";
}

TEST(ParseProjectList, MalformedLineEndsTheWholeRead) {
  // UTF-16 little and big endian, each with its byte-order mark.
  EXPECT_EQ(failureOf([] { parseProjectList("\xFF\xFE" "a\0\n\0"s); }),
            "Invalid UTF-8 sequence (at index 0)");
  EXPECT_EQ(failureOf([] { parseProjectList("\xFE\xFF\0a\0\n"s); }),
            "Invalid UTF-8 sequence (at index 0)");
  // The offset is within the line, not the file.
  EXPECT_EQ(failureOf([] { parseProjectList("good\n \xE9t\n"); }),
            "Invalid UTF-8 sequence (at index 1)");
  // E9 opens a three-byte sequence and the CR after it can't continue one, so this is an invalid
  // sequence and not one cut short.
  EXPECT_EQ(failureOf([] { parseProjectList("good\r\n\xE9\r\n"); }),
            "Invalid UTF-8 sequence (at index 0)");
  // Here nothing follows the E9, which gives the other message.
  EXPECT_EQ(failureOf([] { parseProjectList("good\n\xE9"); }),
            "Attempted to decode past the end of a string (at index 0)");
  // A stray continuation byte at the end of the line is reported without an index, so callers
  // can't count on finding one.
  EXPECT_EQ(failureOf([] { parseProjectList("good\nabc\xA0\n"); }), "Invalid UTF-8 sequence");
}

// Inside a line or at its end: where the system names files by Unicode
// text the line is refused as at its start; where it names them by bytes
// the entry is those bytes.
TEST(ParseProjectList, MalformedEntryIsRefusedOnlyWhereNamesAreUnicode) {
  // Each row holds both outcomes, and the platform decides which one is checked. The index counts
  // the blanks that trimming would remove: in "  a\xFF" the bad byte is at 3, though it is at 1 in
  // the entry.
  const struct {
    std::string contents;
    ProjectList entries;
    std::string message;
  } cases[] = {
      {"good\nb\xE4" "d\nb\xE9" "d\n", {"good", "b\xE4" "d", "b\xE9" "d"},
       "Invalid UTF-8 sequence (at index 1)"},
      {"good\n  a\xFF" "b\n", {"good", "a\xFF" "b"}, "Invalid UTF-8 sequence (at index 3)"},
      {"good\nab\xC3", {"good", "ab\xC3"},
       "Attempted to decode past the end of a string (at index 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    if (NAMES_ARE_UNICODE)
      EXPECT_EQ(failureOf([&] { parseProjectList(c.contents); }), c.message);
    else
      EXPECT_EQ(parseProjectList(c.contents), c.entries);
  }
}

TEST(ReadProjectList, ReadsTheFileAsRawBytes) {
  test::TempDir dir;
  // Binary mode on every platform: CR LF, NUL and Ctrl-Z arrive untouched.
  for (const ListCase& c : LIST_CASES) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the file of the one before, so nothing of an earlier list may remain in
    // it.
    test::writeFile("project.list", c.contents);
    EXPECT_EQ(readProjectList("project.list"), c.entries);
  }
}

TEST(ReadProjectList, ReadsAFileLargerThanOneReadBlock) {
  test::TempDir dir;
  std::string contents;
  ProjectList expected;
  // About 400 KB in all. The number in each entry makes a line that is lost, doubled or joined at
  // a block boundary show up, and the blanks and CR around it must be trimmed there as well.
  for (int i = 0; i < 20000; ++i) {
    expected.push_back("project-" + std::to_string(i) + " dir");
    contents += "  " + expected.back() + "\r\n";
  }
  contents.pop_back(); // the last line ends in CR only
  test::writeFile(dir / "list", contents);
  EXPECT_EQ(readProjectList(dir / "list"), expected);
}

TEST(ReadProjectList, MissingFileRaisesTheOpenMessage) {
  test::TempDir dir;
  EXPECT_EQ(failureOf([] { readProjectList("no-such.list"); }),
            "Cannot open file `no-such.list' in mode `rb' (No such file or directory)");
  const std::string path = dir / "gone/project.list";
  // A missing directory gives the same reason as a missing file, and the path appears exactly as
  // it was passed in.
  EXPECT_EQ(failureOf([&] { readProjectList(path); }),
            "Cannot open file `" + path + "' in mode `rb' (No such file or directory)");
}

TEST(ReadProjectList, MalformedLineRaisesAndTheFileIsClosed) {
  test::TempDir dir;
  test::writeFile("project.list", "\xFF\xFE" "a\0"s);
  EXPECT_EQ(failureOf([] { readProjectList("project.list"); }),
            "Invalid UTF-8 sequence (at index 0)");
  // Windows refuses to remove a file that is still open.
  EXPECT_TRUE(std::filesystem::remove("project.list"));
}

TEST(IsGitProject, DependsOnTheKindOfEntry) {
  test::TempDir dir;
  test::writeFile("file", "x");
  test::makeDirectory("plain");
  test::makeGitProject("project");
  test::makeDirectory("worktree");
  // In a worktree .git is a file. The place it names does not exist here, so the entry is accepted
  // without following it.
  test::writeFile("worktree/.git", "gitdir: elsewhere\n");
  // A name that merely ends in ".git" must not count.
  test::makeDirectory("dotgit-in-file-name/x.git");

  const std::string sep(PATH_SEPARATOR);
  const struct {
    std::string entry;
    bool expected;
  } cases[] = {
      {"missing", false},
      {"file", false},
      {"plain", false},
      {"dotgit-in-file-name", false},
      {"project", true},
      {"worktree", true},
      {"project" + sep, true}, // two separators before .git, which the system accepts
      {dir.path() + sep + "project", true},
      {dir.path() + sep + "plain", false},
      {"file" + sep, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(isGitProject(c.entry), c.expected);
  }
}

TEST(CheckProjects, ReportsEveryFailingEntryInListOrder) {
  test::TempDir dir;
  test::makeGitProject("good");
  test::makeDirectory("plain");
  test::writeFile("file", "");

  // The message already present must stay first: the check adds to the list and does not replace
  // it.
  ProblemList problems{"No parameters given"};
  // Repeated entries are reported each time, so "plain" gives three messages. The last entry fails
  // although "good" exists, because the byte-order mark that parsing leaves in place is part of
  // the name.
  checkProjects(
      {"plain", "plain", "good", "missing", "plain", "file", "good", "\xEF\xBB\xBF" "good"},
      problems);
  EXPECT_EQ(problems, (ProblemList{
                          "No parameters given",
                          "plain is not git project dir",
                          "plain is not git project dir",
                          "missing is not git project dir",
                          "plain is not git project dir",
                          "file is not git project dir",
                          "\xEF\xBB\xBF" "good is not git project dir",
                      }));
}

TEST(CheckProjects, AllGoodOrNoEntriesAddNothing) {
  test::TempDir dir;
  test::makeGitProject("a");
  test::makeGitProject("b c");
  ProblemList problems;
  checkProjects({"a", "b c", "a"}, problems);
  // With no entries there is nothing to report; an empty list is not a problem at this step.
  checkProjects({}, problems);
  EXPECT_TRUE(problems.empty());
}

TEST(IsDirectory, MissingPathRaisesWithThePath) {
  test::TempDir dir;
  const std::string message = failureOf([] { isDirectory("missing"); });
  // The rest of the message is the system's own wording and may differ by platform, so only the
  // path in front is compared, and the next check asks that something follows it.
  EXPECT_EQ(message.rfind("missing: ", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("missing: ").size()) << message;
  // For the same path pathExists answers false where isDirectory raises, so a caller unsure of a
  // path has to ask pathExists first.
  EXPECT_FALSE(pathExists("missing"));
}

} // namespace
} // namespace oxbrel
