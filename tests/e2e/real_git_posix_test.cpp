// End to end with the real git on throwaway repositories.
#include "real_git_posix.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace oxbrel::test {
namespace {

// What git rev-parse --sq-quote makes of one argument.
std::string shellQuoted(const std::string& argument) {
  std::string quoted = " '";
  for (const char c : argument)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TEST_F(RealGit, CommandRunsInEveryProject) {
  makeRepository("a", "commit in a");
  makeRepository("b", "commit in b");
  writeList("a\nb\n");
  writeFile(dir_ / "a/tracked.txt", "changed\n");
  writeFile(dir_ / "a/new.txt", "new\n");

  expectResult(runTool({"status", "-s"}), 0, " M tracked.txt\n?? new.txt\n\n\n");
  expectResult(runTool({"log", "-1", "--format=%an <%ae> %s"}), 0,
               "Ann Author <ann@example.org> commit in a\n\n"
               "Ann Author <ann@example.org> commit in b\n\n");
}

// The way to see which repositories have changes: clean ones print nothing.
TEST_F(RealGit, PrefixedStatusNamesTheChangedRepositories) {
  makeRepository("a");
  makeRepository("b");
  makeRepository("c");
  writeFile(dir_ / "b/tracked.txt", "changed\n");
  writeFile(dir_ / "b/new.txt", "new\n");
  writeList("a\nb\nc\n");
  options_.environment["OXBREL_LABEL"] = "prefix";
  expectResult(runTool({"status", "-s"}), 0, "b:  M tracked.txt\nb: ?? new.txt\n");
}

// git's own error text stands in the failing project's block; the run goes
// on and the tool's status stays 0.
TEST_F(RealGit, FailingGitGetsErrorLineAndItsOwnMessage) {
  makeRepository("a");
  makeRepository("b");
  gitOk(dir_ / "b", {"tag", "v1"});
  writeList("a\nb\n");
  const ProcessResult direct = git(dir_ / "a", {"cat-file", "-t", "v1"});
  ASSERT_NE(direct.status, 0);
  ASSERT_TRUE(direct.standardError.starts_with("fatal: ")) << direct.standardError;

  expectResult(runTool({"cat-file", "-t", "v1"}), 0,
               "Error in a\n" + direct.standardError + "\ncommit\n\n");
}

TEST_F(RealGit, FailingGitWithoutOutput) {
  makeRepository("a");
  makeRepository("b");
  writeList("a\nb\n");
  expectResult(runTool({"config", "--get", "no.such-key"}), 0, "Error in a\n\nError in b\n\n");
  expectResult(runTool({"diff", "--quiet"}), 0, "\n\n");
}

// Each run of a project listed twice is its own: the second cannot make the
// tag the first made.
TEST_F(RealGit, ProjectListedTwiceRunsTwice) {
  makeRepository("a");
  writeList("a\na\n");
  const ProcessResult result = runTool({"tag", "twice"});
  const ProcessResult again = git(dir_ / "a", {"tag", "twice"});
  ASSERT_TRUE(again.standardError.starts_with("fatal: ")) << again.standardError;
  expectResult(result, 0, "\nError in a\n" + again.standardError + "\n");
}

TEST_F(RealGit, ArgumentsReachGitUnchanged) {
  makeRepository("a");
  writeList("a\n");
  const std::vector<std::string> awkward{"with space", "say \"hi\"",  "it's",   "back\\slash\\",
                                         "-5",         "HEAD~2",      "",       "--not-an-option",
                                         "tab\there",  "caf\xc3\xa9 \xe2\x9c\x93", "$HOME *"};
  std::vector<std::string> arguments{"rev-parse", "--sq-quote"};
  arguments.insert(arguments.end(), awkward.begin(), awkward.end());
  std::string quoted;
  for (const std::string& argument : awkward)
    quoted += shellQuoted(argument);
  expectResult(runTool(arguments), 0, quoted + "\n\n");
}

// Binary content without a final newline passes through byte for byte and
// gets exactly one line break.
TEST_F(RealGit, BinaryOutputWithoutFinalNewline) {
  makeRepository("a");
  const std::string blob("\x00\x01\x7f\x80\xff\r\n\x1a\r last", 14);
  writeFile(dir_ / "a/blob.bin", blob);
  gitOk(dir_ / "a", {"add", "blob.bin"});
  gitOk(dir_ / "a", {"commit", "-q", "-m", "binary"});
  writeList("a\n");
  expectResult(runTool({"cat-file", "blob", "HEAD:blob.bin"}), 0, blob + "\n");
}

// Concurrent runs: entries naming one repository take turns, so no commit
// finds the ref locked by another; every one succeeds.
TEST_F(RealGit, ConcurrentCommitsInOneRepositoryAllSucceed) {
  makeRepository("a");
  makeRepository("b");
  writeList("a\na\n./a\nb\n" + (dir_ / "a") + "\n");
  options_.environment["OXBREL_JOBS"] = "4";
  expectResult(runTool({"commit", "-q", "--allow-empty", "-m", "again"}), 0, "\n\n\n\n\n");
  const ProcessResult count = git(dir_ / "a", {"rev-list", "--count", "HEAD"});
  EXPECT_EQ(count.standardOutput, "5\n");
}

// A clone and its linked worktrees share one git directory: their fetches
// at once would each lock the same remote-tracking refs ("cannot lock
// ref"). They take turns, so every fetch succeeds.
TEST_F(RealGit, ConcurrentFetchesInLinkedWorktreesAllSucceed) {
  std::vector<std::string> branches;
  for (char c = 'a'; c <= 't'; ++c)
    branches.emplace_back(1, c);
  makeRepository("origin");
  for (const std::string& branch : branches)
    gitOk(dir_ / "origin", {"branch", branch});
  gitOk(dir_.path(), {"clone", "-q", "origin", "clone"});
  std::string list = "clone\n";
  for (const std::string worktree : {"w1", "w2", "w3", "w4", "w5"}) {
    gitOk(dir_ / "clone", {"worktree", "add", "-q", "-b", worktree, (dir_ / worktree)});
    list += worktree + "\n";
  }
  writeList(list);
  // Every branch moves, so each fetch has refs to update.
  gitOk(dir_ / "origin", {"commit", "-q", "--allow-empty", "-m", "second"});
  for (const std::string& branch : branches)
    gitOk(dir_ / "origin", {"branch", "-f", branch});
  options_.environment["OXBREL_JOBS"] = "6";
  expectResult(runTool({"fetch", "-q"}), 0, "\n\n\n\n\n\n");
}

// A superproject's fetch goes on in its submodule's repository, which lies
// under the superproject's git directory (modules/): with the submodule
// listed too, its own fetch at once would lock the same remote-tracking
// refs. They take turns, so every fetch of every round succeeds. Many refs
// make each fetch long enough to meet the other.
TEST_F(RealGit, SuperprojectAndSubmoduleFetchedAtOnceAllSucceed) {
  const std::vector<std::string> fileProtocol{"-c", "protocol.file.allow=always"};
  gitOk(dir_.path(), {"init", "-q", "--bare", "sub-origin.git"});
  gitOk(dir_.path(), {"init", "-q", "--bare", "super-origin.git"});
  makeRepository("sub-work");
  std::string refs;
  for (int i = 0; i < 1500; ++i)
    refs += "create refs/heads/b" + std::to_string(i) + " HEAD\n";
  writeFile(dir_ / "refs.txt", refs);
  ProcessOptions withRefs = options_;
  withRefs.workingDirectory = dir_ / "sub-work";
  withRefs.standardInput = dir_ / "refs.txt";
  const ProcessResult created = runProcess({git_, "update-ref", "--stdin"}, withRefs);
  ASSERT_EQ(created.status, 0) << created.standardError;
  gitOk(dir_ / "sub-work", {"push", "-q", "--all", (dir_ / "sub-origin.git")});
  makeRepository("super-work");
  std::vector<std::string> add = fileProtocol;
  add.insert(add.end(), {"submodule", "add", "-q", (dir_ / "sub-origin.git"), "sub"});
  gitOk(dir_ / "super-work", add);
  gitOk(dir_ / "super-work", {"commit", "-q", "-m", "with sub"});
  gitOk(dir_ / "super-work", {"push", "-q", (dir_ / "super-origin.git"), "HEAD:master"});
  std::vector<std::string> clone = fileProtocol;
  clone.insert(clone.end(), {"clone", "-q", "--recurse-submodules", "super-origin.git", "super"});
  gitOk(dir_.path(), clone);
  ASSERT_TRUE(std::filesystem::is_directory(toPath(dir_ / "super/.git/modules/sub")));
  writeList("super\nsuper/sub\n");

  options_.environment["OXBREL_JOBS"] = "4";
  options_.environment["GIT_CONFIG_COUNT"] = "1";
  options_.environment["GIT_CONFIG_KEY_0"] = "protocol.file.allow";
  options_.environment["GIT_CONFIG_VALUE_0"] = "always";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every branch moves, so each fetch has every ref to update.
    gitOk(dir_ / "sub-work", {"commit", "-q", "--allow-empty", "-m", "again"});
    gitOk(dir_ / "sub-work", {"push", "-q", "-f", (dir_ / "sub-origin.git"), "HEAD:master"});
    const ProcessResult moved =
        git(dir_ / "sub-work", {"for-each-ref", "--format=update %(refname) HEAD", "refs/heads/"});
    ASSERT_EQ(moved.status, 0) << moved.standardError;
    writeFile(dir_ / "refs.txt", moved.standardOutput);
    ASSERT_EQ(runProcess({git_, "update-ref", "--stdin"}, withRefs).status, 0);
    gitOk(dir_ / "sub-work", {"push", "-q", "-f", "--all", (dir_ / "sub-origin.git")});
    expectResult(runTool({"fetch", "-q", "--recurse-submodules"}), 0, "\n\n");
  }
}

// Runs at once have no terminal for an editor: unless the user names one
// in GIT_EDITOR (or GIT_SEQUENCE_EDITOR), whatever would open one fails in
// its block at once with git's message, even with an EDITOR that never
// returns.
TEST_F(RealGit, ConcurrentRunsOpenNoEditorUnlessTheUserNamesOne) {
  makeRepository("a");
  makeRepository("b");
  gitOk(dir_ / "a", {"commit", "-q", "--allow-empty", "-m", "second"});
  gitOk(dir_ / "b", {"commit", "-q", "--allow-empty", "-m", "second"});
  writeList("a\nb\n");
  writeFile(dir_ / "hang.sh", "#!/bin/sh\nsleep 30\n");
  // A message for a commit; for rebase -i, every commit dropped.
  writeFile(dir_ / "editor.sh", "#!/bin/sh\ncase $1 in\n*git-rebase-todo) sed -i 's/^pick/drop/' \"$1\" ;;\n"
                                "*) printf 'from the editor\\n' >\"$1\" ;;\nesac\n");
  std::filesystem::permissions(toPath(dir_ / "hang.sh"), std::filesystem::perms::owner_all);
  std::filesystem::permissions(toPath(dir_ / "editor.sh"), std::filesystem::perms::owner_all);
  options_.environment["OXBREL_JOBS"] = "2";
  options_.environment["EDITOR"] = dir_ / "hang.sh";
  options_.environment["VISUAL"] = dir_ / "hang.sh";
  options_.environment["GIT_EDITOR"] = std::nullopt;
  options_.environment["GIT_SEQUENCE_EDITOR"] = std::nullopt;

  const std::string noEditor = "error: There was a problem with the editor 'false'.\n";
  const std::string noMessage = "Please supply the message using either -m or -F option.\n";
  const auto started = std::chrono::steady_clock::now();
  expectResult(runTool({"commit", "-q", "--allow-empty"}), 0,
               "Error in a\n" + noEditor + noMessage + "\nError in b\n" + noEditor + noMessage + "\n");
  expectResult(runTool({"rebase", "-q", "-i", "HEAD~1"}), 0,
               "Error in a\n" + noEditor + "\nError in b\n" + noEditor + "\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

  // The user's own editor writes the message, and serves rebase -i too.
  options_.environment["GIT_EDITOR"] = dir_ / "editor.sh";
  expectResult(runTool({"commit", "-q", "--allow-empty"}), 0, "\n\n");
  for (const char* project : {"a", "b"})
    EXPECT_EQ(git(dir_ / project, {"log", "-1", "--format=%s"}).standardOutput, "from the editor\n");
  expectResult(runTool({"rebase", "-q", "-i", "HEAD~1"}), 0, "\n\n");
  for (const char* project : {"a", "b"})
    EXPECT_EQ(git(dir_ / project, {"log", "-1", "--format=%s"}).standardOutput, "second\n");
}

// The first project's run removes the second project: the loop stops there
// with a start failure, keeping what the first wrote; the third never runs.
TEST_F(RealGit, ProjectRemovedByAnEarlierRunEndsTheRun) {
  makeRepository("a");
  makeRepository("b");
  makeRepository("c");
  writeList("a\nb\nc\n");
  expectResult(runTool({"-c", "alias.zap=!echo zapped && touch ran && rm -rf ../b", "zap"}), 1,
               "zapped\n\n", "\nFailed to spawn new process (No such file or directory)\nWhile running git in b\n");
  EXPECT_TRUE(std::filesystem::exists(toPath(dir_ / "a/ran")));
  EXPECT_FALSE(std::filesystem::exists(toPath(dir_ / "b")));
  EXPECT_FALSE(std::filesystem::exists(toPath(dir_ / "c/ran")));
}

// On a terminal git's "auto" colours turn on, as on git's own terminal; a
// user's colour settings and NO_COLOR still count, and output that goes
// elsewhere keeps its plain bytes.
class RealGitColour : public RealGit {
protected:
  RealGitColour() {
    // git shows no colour to a terminal it knows as dumb, or does not know.
    options_.environment["TERM"] = "xterm";
    makeRepository("a");
    writeFile(dir_ / "a/new.txt", "new\n");
    writeList("a\n");
  }

  ProcessResult runOnTerminal(const std::vector<std::string>& arguments) {
    options_.standardOutputTerminal = true;
    ProcessResult result = runTool(arguments);
    options_.standardOutputTerminal = false;
    return result;
  }

  ProcessResult runIntoPipe(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/bin/sh", "-c", "\"$0\" \"$@\" | cat", OXBREL_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, options_);
  }
};

constexpr std::string_view PLAIN_STATUS = "?? new.txt\n\n";

// One at a time and at once alike.
TEST_F(RealGitColour, StatusOnTerminalIsColoured) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    const ProcessResult result = runOnTerminal({"status", "-s"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.terminal, "\x1b[31m??\x1b[m new.txt\n\n");
  }
}

// git's colours and the tool's bold label side by side.
TEST_F(RealGitColour, PrefixedStatusOnTerminalIsColouredBehindABoldLabel) {
  options_.environment["OXBREL_LABEL"] = "prefix";
  const ProcessResult result = runOnTerminal({"status", "-s"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.terminal, "\x1b[1ma: \x1b[22m\x1b[31m??\x1b[m new.txt\n");
}

struct PlainCase {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::optional<std::string>> environment;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

class RealGitPlainOnTerminal : public RealGitColour,
                               public ::testing::WithParamInterface<PlainCase> {};

TEST_P(RealGitPlainOnTerminal, StatusHasNoColour) {
  for (const auto& [name, value] : GetParam().environment)
    options_.environment[name] = value;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    const ProcessResult result = runOnTerminal(GetParam().arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.terminal, PLAIN_STATUS);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealGitPlainOnTerminal,
    ::testing::Values(
        PlainCase{"ColourTurnedOffInGitsConfiguration", {"-c", "color.ui=never", "status", "-s"}, {}},
        PlainCase{"NoColourSet", {"status", "-s"}, {{"NO_COLOR", "1"}}},
        PlainCase{"UsersOwnPagerVariable", {"status", "-s"}, {{"GIT_PAGER_IN_USE", "false"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe and a file get the same plain bytes as before.
TEST_F(RealGitColour, RedirectedStatusIsPlain) {
  expectResult(runIntoPipe({"status", "-s"}), 0, PLAIN_STATUS);
  expectResult(runTool({"status", "-s"}), 0, PLAIN_STATUS);
}

// Besides colour, git's "auto" decorations turn on, also with colour off.
TEST_F(RealGitColour, LogOnTerminalShowsDecorations) {
  const std::string head = git(dir_ / "a", {"rev-parse", "--short", "HEAD"}).standardOutput;
  const std::string branch = git(dir_ / "a", {"branch", "--show-current"}).standardOutput;
  ASSERT_FALSE(head.empty());
  ASSERT_FALSE(branch.empty());
  const std::string commit = head.substr(0, head.size() - 1);
  const std::vector<std::string> log{"-c", "color.ui=never", "log", "--oneline", "-1"};
  EXPECT_EQ(runOnTerminal(log).terminal,
            commit + " (HEAD -> " + branch.substr(0, branch.size() - 1) + ") first commit\n\n");
  expectResult(runTool(log), 0, commit + " first commit\n\n");
}

} // namespace
} // namespace oxbrel::test
