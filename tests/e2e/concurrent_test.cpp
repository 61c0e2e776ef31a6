// End to end: runs at once on request (OXBREL_JOBS), with the stand-in as
// git. The blocks must equal those of the run one at a time.
#include "tool_run.h"

#include "fanout/usable_processors.h"
#include "support/processor_affinity.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

namespace oxbrel::test {
namespace {

class ConcurrentTest : public ToolTest {
protected:
  ConcurrentTest() {
    makeDirectory(meeting_);
    options_.environment["STAND_IN_MEETING"] = hostPath(meeting_);
  }

  // Projects p0 .. p(count - 1), listed in that order.
  std::vector<std::string> makeProjects(std::size_t count) {
    std::vector<std::string> names;
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back(std::string(1, 'p').append(std::to_string(i)));
      makeGitProject(dir_ / names.back());
      list += names.back() + "\n";
    }
    writeList(list);
    return names;
  }

  ProcessResult runWithJobs(const std::optional<std::string>& jobs,
                            const std::vector<std::string>& arguments) {
    options_.environment["OXBREL_JOBS"] = jobs;
    return runTool(arguments);
  }

  const std::string meeting_ = dir_ / "meeting";
};

struct AtOnceCase {
  const char* jobs;
  std::size_t count;
};

// What "0" chooses here: the processors this test (and so the tool it
// starts) may run on, at most 8.
unsigned chosenCount() {
  const unsigned processors = usableProcessors();
  return processors == 0 ? 8 : std::min(processors, 8u);
}

class RunsAtOnce : public ConcurrentTest, public ::testing::WithParamInterface<AtOnceCase> {};

// Every run waits until `count` have arrived: none ends unless that many run
// at once.
TEST_P(RunsAtOnce, AsManyAsAskedForMeet) {
  const std::size_t count = GetParam().count;
  makeProjects(2 * count);
  std::string expected;
  for (std::size_t i = 0; i < 2 * count; ++i)
    expected += "\n";
  expectResult(runWithJobs(GetParam().jobs, {"arrive", "await:" + std::to_string(count)}), 0,
               textMode(expected));
}

// Each run counts the runs present while it is: never more than asked for.
TEST_P(RunsAtOnce, NeverMoreThanAskedFor) {
  const std::size_t count = GetParam().count;
  makeProjects(3 * count);
  const ProcessResult result =
      runWithJobs(GetParam().jobs, {"arrive", "sleep:30", "present", "depart"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standardError, "");
  std::istringstream blocks(result.standardOutput);
  std::size_t runs = 0;
  for (std::size_t present; blocks >> present; ++runs)
    EXPECT_LE(present, count);
  EXPECT_EQ(runs, 3 * count);
}

INSTANTIATE_TEST_SUITE_P(Counts, RunsAtOnce,
                         ::testing::Values(AtOnceCase{"2", 2}, AtOnceCase{"4", 4},
                                           AtOnceCase{"0", chosenCount()}),
                         [](const auto& info) { return "Jobs" + std::string(info.param.jobs); });

// A slow first project holds the others' blocks back, not their runs.
TEST_F(ConcurrentTest, SlowFirstProjectKeepsTheOrder) {
  const std::vector<std::string> projects = makeProjects(5);
  writeSteps("p0", {"sleep:400", outStep("first\n")});
  std::string expected = "first\n\n";
  for (std::size_t i = 1; i < projects.size(); ++i) {
    writeSteps(projects[i], {outStep(projects[i] + "\n")});
    expected += projects[i] + "\n\n";
  }
  expectResult(runWithJobs("3", {"file:steps"}), 0, textMode(expected));
}

// Entries naming one directory, by the same text or another, take turns.
TEST_F(ConcurrentTest, EntriesForOneDirectoryNeverRunAtOnce) {
  makeGitProject(dir_ / "a");
  writeList("a\na\n./a\n" + (dir_ / "a") + "\n");
  expectResult(runWithJobs("4", {"arrive", "sleep:50", "present", "depart"}), 0,
               textMode("1\n\n1\n\n1\n\n1\n\n"));
}

// A repository and its linked worktrees share one git directory, where git
// takes its locks: their runs take turns, in list order, while another
// repository's run goes on beside them. Each run holds a lock in its shared
// directory; the first run of each repository waits to meet the other's.
TEST_F(ConcurrentTest, WorktreesOfOneRepositoryNeverRunAtOnce) {
  for (const char* repository : {"a", "b"}) {
    const std::string name(repository);
    makeGitProject(dir_ / name);
    for (const char* worktree : {"w1", "w2"})
      writeFile(dir_ / (name + "/.git/worktrees/" + worktree + "/commondir"), "../..\n");
    writeFile(dir_ / (name + "-w1/.git"), "gitdir: ../" + name + "/.git/worktrees/w1\n");
    writeFile(dir_ / (name + "-w2/.git"), "gitdir: " + (dir_ / name) + "/.git/worktrees/w2\n");
    const std::string lock = "../" + name + "/.git/probe.lock";
    writeSteps(name, {"lock:" + lock, "arrive", "await:2", "sleep:100", "depart", "unlock:" + lock});
    for (const char* worktree : {"-w1", "-w2"})
      writeSteps(name + worktree, {"lock:" + lock, "sleep:100", "unlock:" + lock});
  }
  writeList("a\na-w1\na-w2\nb\nb-w1\nb-w2\n");
  expectResult(runWithJobs("6", {"file:steps"}), 0, textMode("\n\n\n\n\n\n"));
}

TEST_F(ConcurrentTest, GitReadsTheNullDevice) {
  makeProjects(2);
  writeFile(dir_ / "input.txt", "typed in\n");
  options_.standardInput = dir_ / "input.txt";
  expectResult(runWithJobs("4", {"stdin", outStep("end\n")}), 0, textMode("end\n\nend\n\n"));
}

struct ChildVariableCase {
  const char* name;
  const char* variable;
  std::optional<std::string> jobs;
  std::optional<std::string> userValue;
  std::string seen;
};

void PrintTo(const ChildVariableCase& c, std::ostream* os) { *os << c.name; }

class ChildVariable : public ConcurrentTest,
                      public ::testing::WithParamInterface<ChildVariableCase> {};

// Concurrent runs must not prompt, unless the user said otherwise, and gpg
// must not be told the user's terminal, where its passphrase prompt would
// draw; one at a time everything passes as it is.
TEST_P(ChildVariable, IsWhatTheModeGivesIt) {
  makeProjects(1);
  options_.environment[GetParam().variable] = GetParam().userValue;
  expectResult(runWithJobs(GetParam().jobs, {std::string("env:") + GetParam().variable}), 0,
               textMode(GetParam().seen + "\n\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildVariable,
    ::testing::Values(ChildVariableCase{.name = "PromptOneAtATimeUnchanged",
                                        .variable = "GIT_TERMINAL_PROMPT",
                                        .jobs = std::nullopt,
                                        .userValue = std::nullopt,
                                        .seen = "GIT_TERMINAL_PROMPT not set"},
                      ChildVariableCase{.name = "PromptConcurrentTurnsItOff",
                                        .variable = "GIT_TERMINAL_PROMPT",
                                        .jobs = "4",
                                        .userValue = std::nullopt,
                                        .seen = "GIT_TERMINAL_PROMPT=0"},
                      ChildVariableCase{.name = "PromptConcurrentKeepsTheUsersValue",
                                        .variable = "GIT_TERMINAL_PROMPT",
                                        .jobs = "4",
                                        .userValue = "1",
                                        .seen = "GIT_TERMINAL_PROMPT=1"},
                      ChildVariableCase{.name = "PromptConcurrentKeepsAnEmptyValue",
                                        .variable = "GIT_TERMINAL_PROMPT",
                                        .jobs = "4",
                                        .userValue = "",
                                        .seen = "GIT_TERMINAL_PROMPT="},
                      ChildVariableCase{.name = "GpgTerminalOneAtATimeKept",
                                        .variable = "GPG_TTY",
                                        .jobs = std::nullopt,
                                        .userValue = "/dev/pts/7",
                                        .seen = "GPG_TTY=/dev/pts/7"},
                      ChildVariableCase{.name = "GpgTerminalConcurrentRemoved",
                                        .variable = "GPG_TTY",
                                        .jobs = "4",
                                        .userValue = "/dev/pts/7",
                                        .seen = "GPG_TTY not set"}),
    [](const auto& info) { return std::string(info.param.name); });

// "0" counts the processors the tool may run on (taskset, a cpuset, the
// affinity mask), not the machine's: two here, so two runs meet (each of the
// first two waits for the other) and never more run at once.
TEST_F(ConcurrentTest, ChosenCountIsTheProcessorsTheToolMayRunOn) {
  makeProjects(6);
  options_.environment["OXBREL_JOBS"] = "0";
  const TwoProcessors narrowed;
  if (narrowed.before() < 3)
    GTEST_SKIP() << "needs more than two processors to tell them apart";
  expectResult(runTool({"arrive", "await:2"}), 0, textMode("\n\n\n\n\n\n"));
  std::filesystem::remove_all(toPath(meeting_));
  makeDirectory(meeting_);
  const ProcessResult result = runTool({"arrive", "sleep:100", "present", "depart"});
  EXPECT_EQ(result.status, 0);
  std::istringstream blocks(result.standardOutput);
  std::size_t most = 0;
  for (std::size_t present; blocks >> present;)
    most = std::max(most, present);
  EXPECT_LE(most, 2u) << result.standardOutput;
}

class BadJobCount : public ConcurrentTest, public ::testing::WithParamInterface<const char*> {};

// Reported with the usage text like every problem of the invocation, right
// after the missing arguments and before the list's problems.
TEST_P(BadJobCount, IsAProblemOfTheInvocation) {
  const std::string problem =
      std::string("OXBREL_JOBS must be a number from 0 to 256, not \"") + GetParam() + "\"\n";
  makeProjects(1);
  expectResult(runWithJobs(GetParam(), {"args"}), 1, textMode(std::string(REPORT_HEAD) + problem));
  expectResult(runWithJobs(GetParam(), {}), 1,
               textMode(std::string(REPORT_HEAD) + "No parameters given\n" + problem));
  writeList("missing\n");
  expectResult(runWithJobs(GetParam(), {}), 1,
               textMode(std::string(REPORT_HEAD) + "No parameters given\n" + problem +
                        "missing is not git project dir\n"));
}

INSTANTIATE_TEST_SUITE_P(Values, BadJobCount,
                         ::testing::Values("x", "-1", "+4", " 4", "4 ", "257", "4.0", "0x10"));

// Started in list order, so when p2 cannot start (p0 removed it) nothing
// after it has run: the same bytes and report as one at a time.
TEST_F(ConcurrentTest, ProjectRemovedByAnEarlierRunEndsLikeTheRunOneAtATime) {
  const std::vector<std::string> projects = makeProjects(4);
  writeSteps("p0", {outStep("p0\n"), "remove:../p2"});
  writeSteps("p1", {"sleep:200", outStep("p1\n")});
  writeSteps("p3", {"arrive"});
  const ProcessResult alone = runWithJobs(std::nullopt, {"file:steps"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.standardOutput, textMode("p0\n\np1\n\n"));
  EXPECT_NE(alone.standardError.find("Failed to spawn new process"), std::string::npos)
      << alone.standardError;
  EXPECT_NE(alone.standardError.find(textMode("\nWhile running git in p2\n")), std::string::npos)
      << alone.standardError;

  makeGitProject(dir_ / "p2");
  const ProcessResult atOnce = runWithJobs("2", {"file:steps"});
  expectResult(atOnce, alone.status, alone.standardOutput, alone.standardError);
  EXPECT_TRUE(std::filesystem::is_empty(toPath(meeting_))) << "p3 ran";
}

// Seeded random runs: delays, bytes a terminal would mangle, no final
// newline, output past the read window, failures and negative statuses.
TEST_F(ConcurrentTest, RandomRunsWriteTheBytesOfTheRunOneAtATime) {
  std::mt19937 random(20240611);
  const std::string alphabet("ab\r\n\0\xff\x1a ", 8);
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::vector<std::string> projects = makeProjects(10);
    for (const std::string& project : projects) {
      std::vector<std::string> steps{"sleep:" + std::to_string(random() % 40)};
      for (unsigned piece = random() % 4; piece > 0; --piece) {
        std::string bytes;
        for (unsigned length = random() % 30; length > 0; --length)
          bytes += alphabet[random() % alphabet.size()];
        steps.push_back(random() % 2 ? outStep(bytes) : errStep(bytes));
      }
      switch (random() % 6) {
      case 0:
        steps.push_back("bytes:" + std::to_string(1024 * 1024 + random() % 300000));
        break;
      case 1:
        steps.push_back("exit:" + std::to_string(1 + random() % 200));
        break;
      case 2:
        steps.insert(steps.end(), NEGATIVE_STATUS_STEPS.begin(), NEGATIVE_STATUS_STEPS.end());
        break;
      default:
        break;
      }
      writeSteps(project, steps);
    }
    const ProcessResult alone = runWithJobs(std::nullopt, {"file:steps"});
    ASSERT_EQ(alone.status, 0);
    for (const char* jobs : {"3", "10"}) {
      SCOPED_TRACE(std::string("OXBREL_JOBS=") + jobs);
      const ProcessResult atOnce = runWithJobs(jobs, {"file:steps"});
      EXPECT_EQ(atOnce.status, 0);
      EXPECT_EQ(atOnce.standardError, "");
      EXPECT_TRUE(atOnce.standardOutput == alone.standardOutput)
          << "differs from the run one at a time (sizes " << atOnce.standardOutput.size() << " and "
          << alone.standardOutput.size() << ")";
    }
  }
}

} // namespace
} // namespace oxbrel::test
