// collectProblems: which checks run, in which order, and where it stops.
#include "driver/driver.h"

#include "common/error.h"
#include "projects/filesystem.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

namespace oxbrel {
namespace {

// A current directory and a home directory of the test's own, so that the
// real home never takes part.
class CollectProblems : public ::testing::Test {
protected:
  // The initializers rely on the member order: temp comes first, home and work are built from it,
  // and homeVar takes home. Every OXBREL variable used here starts unset, so values from the
  // surrounding shell cannot change the expected problems. The current directory becomes work,
  // which is where relative names such as project.list and "a" in the tests lead.
  CollectProblems()
      : home(temp / "home"), work(temp / "work"), homeVar("HOME", home),
        profileVar("USERPROFILE", std::nullopt), jobsVar("OXBREL_JOBS", std::nullopt),
        labelVar("OXBREL_LABEL", std::nullopt), timeoutVar("OXBREL_TIMEOUT", std::nullopt),
        listVar("OXBREL_LIST", std::nullopt), failedVar("OXBREL_FAILED", std::nullopt),
        emptyVar("OXBREL_EMPTY", std::nullopt), missingVar("OXBREL_MISSING", std::nullopt) {
    test::makeDirectory(home);
    test::makeDirectory(work);
    std::filesystem::current_path(test::toPath(work));
  }

  // Members are destroyed in reverse order, so the variables go before temp does.
  test::TempDir temp;
  const std::string home, work;
  test::ScopedEnvironment homeVar, profileVar, jobsVar, labelVar, timeoutVar, listVar, failedVar,
      emptyVar, missingVar;
  // The tests hand these three to collectProblems and read the results from them. A test that
  // calls it again clears projects or skipped first where old entries could blur the next check.
  Settings settings;
  ProjectList projects;
  std::vector<std::size_t> skipped;
};

// Element 0 is the program name, so a vector of one element holds no parameters.
const std::vector<std::string> NO_ARGUMENTS{"oxbrel"};
const std::vector<std::string> ARGUMENTS{"oxbrel", "status"};

TEST_F(CollectProblems, NoArgumentsAndNoList) {
  EXPECT_EQ(collectProblems(NO_ARGUMENTS, settings, projects, skipped),
            (ProblemList{"No parameters given", "No project list found"}));
  EXPECT_TRUE(projects.empty());
}

TEST_F(CollectProblems, EmptyArgumentVectorCountsAsNoArguments) {
  EXPECT_EQ(collectProblems({}, settings, projects, skipped),
            (ProblemList{"No parameters given", "No project list found"}));
}

TEST_F(CollectProblems, ArgumentsAndNoList) {
  EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped), (ProblemList{"No project list found"}));
}

TEST_F(CollectProblems, NoArgumentsAndAGoodList) {
  test::makeGitProject("a");
  test::makeGitProject("b");
  test::writeFile("project.list", "a\nb\n");
  EXPECT_EQ(collectProblems(NO_ARGUMENTS, settings, projects, skipped), (ProblemList{"No parameters given"}));
  // The list is read even though the parameters are missing, so one call can report problems of
  // both kinds.
  EXPECT_EQ(projects, (ProjectList{"a", "b"}));
}

TEST_F(CollectProblems, BadEntriesFollowInFileOrder) {
  test::makeGitProject("good");
  test::makeDirectory("plain");
  // "missing" is listed twice and must be reported twice: entries are not merged. The CR of each
  // line end must not become part of a name.
  test::writeFile("project.list", "missing\r\ngood\r\nplain\r\nmissing\r\n");
  EXPECT_EQ(collectProblems(NO_ARGUMENTS, settings, projects, skipped),
            (ProblemList{"No parameters given", "missing is not git project dir",
                         "plain is not git project dir", "missing is not git project dir"}));
  // Bad entries stay in the list at their places; only the problems tell them from good ones.
  EXPECT_EQ(projects, (ProjectList{"missing", "good", "plain", "missing"}));

  projects.clear();
  EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped),
            (ProblemList{"missing is not git project dir", "plain is not git project dir",
                         "missing is not git project dir"}));
}

TEST_F(CollectProblems, ArgumentsAndAListWithoutEntries) {
  // A list that is empty or holds only blank lines still counts as found, so it gives no entries
  // and no problem.
  for (const std::string contents : {"", "\n \n\t\r\n"}) {
    test::writeFile("project.list", contents);
    EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped), ProblemList{});
    EXPECT_TRUE(projects.empty());
  }
}

TEST_F(CollectProblems, ListFromHomeWithEntriesRelativeToTheCurrentDirectory) {
  test::makeGitProject("here");
  test::makeGitProject(home + "/there");
  // The work directory has no list, so the one in home is used. Its entries are still looked up
  // from work: "there" is a git project only under home and is therefore reported.
  test::writeFile(home + "/project.list", "here\nthere\n");
  EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped), (ProblemList{"there is not git project dir"}));
  EXPECT_EQ(projects, (ProjectList{"here", "there"}));
}

// A bad OXBREL_JOBS is a problem of the invocation: after the arguments,
// before the list.
TEST_F(CollectProblems, BadJobCountComesBetweenArgumentsAndList) {
  const std::string problem = "OXBREL_JOBS must be a number from 0 to 256, not \"many\"";
  test::ScopedEnvironment jobs("OXBREL_JOBS", "many");
  EXPECT_EQ(collectProblems(NO_ARGUMENTS, settings, projects, skipped),
            (ProblemList{"No parameters given", problem, "No project list found"}));
  test::writeFile("project.list", "missing\n");
  EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped),
            (ProblemList{problem, "missing is not git project dir"}));
  // An empty value is accepted like an unset one, and 0 and 256 are the two ends of the range.
  for (const std::string good : {"", "0", "1", "8", "256"}) {
    // Overrides the outer "many" for this round only.
    test::ScopedEnvironment goodJobs("OXBREL_JOBS", good);
    EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped), (ProblemList{"missing is not git project dir"}));
  }
}

// A list the settings name replaces the search; a name that gives no list
// takes the place of "No project list found", after the settings' problems.
TEST_F(CollectProblems, NamedListReplacesTheSearch) {
  test::makeGitProject("a");
  // This list would be found by the search, and its entry "searched" would then show up as a
  // problem.
  test::writeFile("project.list", "searched\n");
  test::writeFile("lists/mine", "a\nmissing\n");
  test::ScopedEnvironment list("OXBREL_LIST", "lists/mine");
  EXPECT_EQ(collectProblems(NO_ARGUMENTS, settings, projects, skipped),
            (ProblemList{"No parameters given", "missing is not git project dir"}));
  EXPECT_EQ(projects, (ProjectList{"a", "missing"}));

  projects.clear();
  test::ScopedEnvironment jobs("OXBREL_JOBS", "many");
  // Nothing exists under this name, and the project.list in the current directory must not be used
  // in its place.
  test::ScopedEnvironment missing("OXBREL_LIST", "project.list.d");
  EXPECT_EQ(collectProblems(NO_ARGUMENTS, settings, projects, skipped),
            (ProblemList{"No parameters given",
                         "OXBREL_JOBS must be a number from 0 to 256, not \"many\"",
                         "No project list found at \"project.list.d\""}));
  EXPECT_TRUE(projects.empty());
}

// Skipping missing entries: a bad entry is no problem, its place is noted;
// every other problem stays, and a bad value skips nothing.
TEST_F(CollectProblems, SkippedEntriesAreNoProblems) {
  test::makeGitProject("good");
  test::makeDirectory("plain");
  test::writeFile("project.list", "missing\ngood\nplain\nmissing\n");
  test::ScopedEnvironment missing("OXBREL_MISSING", "skip");
  // "plain" exists but is no git project, so it is skipped just like the entries that do not
  // exist.
  EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped), ProblemList{});
  EXPECT_EQ(projects, (ProjectList{"missing", "good", "plain", "missing"}));
  // These are zero-based places in projects, which keeps all four entries; only "good" at 1 is
  // left to run.
  EXPECT_EQ(skipped, (std::vector<std::size_t>{0, 2, 3}));

  projects.clear();
  skipped.clear();
  EXPECT_EQ(collectProblems(NO_ARGUMENTS, settings, projects, skipped),
            ProblemList{"No parameters given"});
  test::ScopedEnvironment jobs("OXBREL_JOBS", "many");
  EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped),
            ProblemList{"OXBREL_JOBS must be a number from 0 to 256, not \"many\""});

  // The newer object hides the "many" set above. Scoped variables of one name end in reverse
  // order, so each one gives way to the value before it.
  test::ScopedEnvironment goodJobs("OXBREL_JOBS", std::nullopt);
  test::ScopedEnvironment bad("OXBREL_MISSING", "warn");
  // Without this the places noted by the earlier calls would still be here and the last check
  // could not show that "warn" skips nothing.
  skipped.clear();
  EXPECT_EQ(collectProblems(ARGUMENTS, settings, projects, skipped),
            (ProblemList{"OXBREL_MISSING must be \"skip\", not \"warn\"",
                         "missing is not git project dir", "plain is not git project dir",
                         "missing is not git project dir"}));
  EXPECT_TRUE(skipped.empty());
}

TEST_F(CollectProblems, ListErrorsPassThrough) {
  // 0xE9 opens a three-byte UTF-8 sequence that its line does not finish. The reported index 0
  // counts from the start of that line; in the whole file the byte stands at 3.
  test::writeFile("project.list", "ok\n\xE9\n");
  try {
    collectProblems(NO_ARGUMENTS, settings, projects, skipped);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Attempted to decode past the end of a string (at index 0)");
  }
  // The good entry "ok" before the bad line must not be left behind either.
  EXPECT_TRUE(projects.empty());
}

// runTool builds the argument vector inside its error handling: a failure
// there is reported like any other and gives status 1, with nothing run and
// nothing on standard output.
struct ArgumentFailureCase {
  const char* name;
  ArgumentSource source;
  std::string report;
};

TEST_F(CollectProblems, ArgumentVectorThatCannotBeBuiltIsReported) {
  // The lambdas name their return type because a body that only throws would be deduced as void
  // and not fit the source.
  const ArgumentFailureCase cases[] = {
      {"out of memory", [] () -> std::vector<std::string> { throw std::bad_alloc(); },
       "\nOut of memory\n"},
      {"system failure",
       [] () -> std::vector<std::string> { throw Error("Failed to split the command line (x)"); },
       "\nFailed to split the command line (x)\n"},
  };
  for (const ArgumentFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only one capture per stream can be active, so both are ended in each round before the
    // checks.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = runTool(c.source);
    std::string standardError = testing::internal::GetCapturedStderr();
    const std::string standardOutput = testing::internal::GetCapturedStdout();
    std::erase(standardError, '\r'); // a text-mode stream on Windows
    EXPECT_EQ(status, 1);
    EXPECT_EQ(standardError, c.report);
    EXPECT_EQ(standardOutput, "");
  }
}

TEST_F(CollectProblems, RunToolTakesTheArgumentsFromTheSource) {
  testing::internal::CaptureStdout();
  // The fixture provides no list, so the two problems together show that the vector came from the
  // source and went through the usual checks.
  const int status = runTool([] { return NO_ARGUMENTS; });
  std::string standardOutput = testing::internal::GetCapturedStdout();
  std::erase(standardOutput, '\r');
  EXPECT_EQ(status, 1);
  // Only this part of the output is fixed here; other text may stand around it.
  EXPECT_NE(standardOutput.find("\nNo parameters given\nNo project list found\n"),
            std::string::npos)
      << standardOutput;
}

} // namespace
} // namespace oxbrel
