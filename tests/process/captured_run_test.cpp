// runCaptured against the stand-in git: output, status, environment,
// directories, input, late writers and failures to start, the same on both
// targets.
#include "stand_in_run.h"

#include "common/environment.h"
#include "common/error_text.h"
#include "process/program_search.h"

#include <chrono>

namespace oxbrel::test {
namespace {

struct OutputCase {
  const char* name;
  std::vector<std::string> steps;
  std::string output;
  std::int32_t status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutputCase. Without it a failure message would describe the case by the raw bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class CapturedOutput : public StandInTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(CapturedOutput, ComesBackAsWrittenWithTheStatus) {
  const CapturedRun run = runGit(GetParam().steps);
  EXPECT_EQ(run.output.text(), GetParam().output);
  EXPECT_EQ(run.status, GetParam().status);
}

// Holds what a text-mode or string-based path would damage: a NUL, the 0x1A that Windows text mode
// takes as end of file, lone and paired line ends, and bytes that are not valid UTF-8.
constexpr char BINARY_TEXT[] = "nul\0 eof\x1A cr\r crlf\r\n lf\n bad\xFF\xC3(\xED\xA0\x80 end";
// The explicit length keeps the embedded NUL; built from the pointer alone the string would end
// after "nul". The 1 taken off is the literal's own terminator.
const std::string BINARY_BYTES{BINARY_TEXT, sizeof BINARY_TEXT - 1};

// Both streams end up in one string, so the expected output is the steps' text joined in order,
// whichever stream each used. ManyBlocks expects 3 << 20 = 3145728 bytes. The case names become
// part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapturedOutput,
    ::testing::Values(
        OutputCase{"Nothing", {}, "", 0},
        OutputCase{"NothingExitOne", {"exit:1"}, "", 1},
        OutputCase{"OutputWithExit255", {outStep("failed\n"), "exit:255"}, "failed\n", 255},
        OutputCase{"MergedInWriteOrder",
                   {outStep("out 1\n"), errStep("err 1\n"), outStep("out 2\n"), errStep("err 2")},
                   "out 1\nerr 1\nout 2\nerr 2",
                   0},
        OutputCase{"BinaryOnStdout", {outStep(BINARY_BYTES)}, BINARY_BYTES, 0},
        OutputCase{"BinaryOnStderr", {errStep(BINARY_BYTES), "exit:1"}, BINARY_BYTES, 1},
        // Far more than a pipe holds and than one read block.
        OutputCase{"ManyBlocks", {"bytes:3M", "exit:2"}, standInPattern(3 << 20), 2},
        // On Windows a zero-length write reaches the reader as a successful
        // read of nothing, which is not the end of the output; with the rest
        // left unread, a child writing more than the pipe holds would block.
        OutputCase{"ZeroLengthWrites",
                   {"zero", outStep("after\n"), "zero", "zero", errStep("end"), "exit:3"},
                   "after\nend",
                   3},
        OutputCase{"ZeroLengthWriteThenMoreThanThePipeHolds",
                   {outStep("a"), "zero", "bytes:1M", "exit:4"},
                   "a" + standInPattern(1 << 20),
                   4}),
    [](const auto& info) { return std::string(info.param.name); });

// The child gets the changes over the tool's environment; the tool's own
// stays as it was.
TEST_F(StandInTest, ChildGetsTheEnvironmentChangesAndTheToolKeepsItsOwn) {
  const ScopedEnvironment replaced("OXBREL_TEST_REPLACED", "old");
  const ScopedEnvironment kept("OXBREL_TEST_KEPT", "kept");
  // Unset first, so that a value from outside cannot make the last lookups fail.
  const ScopedEnvironment added("OXBREL_TEST_ADDED", std::nullopt);
  const ScopedEnvironment removed("OXBREL_TEST_REMOVED", "there");
  EnvironmentChanges changes(3);
  changes[0].name = "OXBREL_TEST_REPLACED";
  // The equals sign inside the value shows that only the first one separates name from value.
  changes[0].value = "new = value";
  changes[1].name = "OXBREL_TEST_ADDED";
  // Empty is not the same as absent: the child must report "OXBREL_TEST_ADDED=", not "not set".
  changes[1].value = "";
  // No value: not inherited.
  changes[2].name = "OXBREL_TEST_REMOVED";
  const CapturedRun run = runCaptured(findProgram("git"),
                                      {"git", "env:OXBREL_TEST_REPLACED", "env:OXBREL_TEST_KEPT",
                                       "env:OXBREL_TEST_ADDED", "env:OXBREL_TEST_REMOVED"},
                                      "", ChildEnvironment(changes));
  EXPECT_EQ(run.output.text(), "OXBREL_TEST_REPLACED=new = value\nOXBREL_TEST_KEPT=kept\n"
                               "OXBREL_TEST_ADDED=\nOXBREL_TEST_REMOVED not set\n");
  EXPECT_EQ(lookupEnvironmentVariable("OXBREL_TEST_REPLACED"), "old");
  EXPECT_EQ(lookupEnvironmentVariable("OXBREL_TEST_ADDED"), std::nullopt);
  EXPECT_EQ(lookupEnvironmentVariable("OXBREL_TEST_REMOVED"), "there");
}

class CapturedRunDirectory : public StandInTest {
protected:
  // The directory as the system spells it back: on Windows with backslashes.
  std::string native(const std::string& relative) const {
    // make_preferred turns slashes into backslashes on Windows and changes nothing on POSIX, so
    // one expectation serves both targets.
    return fromPath(toPath(dir_ / relative).make_preferred());
  }
  TempDir dir_;
};

TEST_F(CapturedRunDirectory, RunsInTheGivenDirectory) {
  // A space and a two-byte UTF-8 letter, so that quoting or a wrong encoding of the directory
  // would show.
  const std::string target = native("w\xC3\xB6rk dir");
  makeDirectory(target);
  const CapturedRun run = runGit({"cwd"}, target);
  EXPECT_EQ(run.output.text(), target + "\n");
}

TEST_F(CapturedRunDirectory, EmptyMeansTheToolsOwnDirectory) {
  const CapturedRun run = runGit({"cwd"}, "");
  EXPECT_EQ(run.output.text(), fromPath(toPath(dir_.path()).make_preferred()) + "\n");
}

TEST_F(CapturedRunDirectory, RelativeResolvesAgainstTheToolsDirectory) {
  makeDirectory(dir_ / "sub");
  const CapturedRun run = runGit({"cwd"}, "sub");
  EXPECT_EQ(run.output.text(), native("sub") + "\n");
}

TEST_F(CapturedRunDirectory, InputIsTheToolsStandardInput) {
  // CRLF, NUL and 0xFF must reach the child untranslated.
  static constexpr char text[] = "line one\nline two\r\n\0\xFF tail";
  const std::string input{text, sizeof text - 1};
  writeFile(dir_ / "input", input);
  CapturedRun run;
  withStandardInput(dir_ / "input", [&] {
    // Must run inside the callback, as the redirection lasts only that long. Output before and
    // after the copied input shows that the order holds around it.
    run = runGit({outStep("prompt> "), "stdin", errStep("done"), "exit:3"});
  });
  EXPECT_EQ(run.output.text(), "prompt> " + input + "done");
  EXPECT_EQ(run.status, 3);
}

// The child ends at once, but a process it started holds the pipe open: the
// call returns only once that one has written and closed it too.
TEST_F(StandInTest, WaitsForABackgroundWriterToCloseThePipe) {
  const auto start = std::chrono::steady_clock::now();
  const CapturedRun run = runGit({outStep("early\n"), "background:700", "exit:4"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.output.text(), "early\nlate\n");
  // The status is that of git itself, not of the process it left behind.
  EXPECT_EQ(run.status, 4);
  // 100 ms below the 700 asked for, to allow for timer slack; there is no upper bound, since a
  // busy machine may take longer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(600));
}

struct SpawnFailureCase {
  const char* name;
  std::vector<std::string> command;
  // A file named "here" in the test's directory.
  bool fileInTheWay;
  std::string workingDirectory;
  // Names a field, not a number, because each target fills SPAWN_FAILURE_CODES with its own error
  // codes. On Windows both directory cases give ERROR_DIRECTORY.
  unsigned long SpawnFailureCodes::*code;
};

void PrintTo(const SpawnFailureCase& c, std::ostream* os) { *os << c.name; }

class SpawnFailure : public StandInTest, public ::testing::WithParamInterface<SpawnFailureCase> {
protected:
  // Fresh for each case, so "missing" never exists and "here" only where the case writes it.
  TempDir dir_;
};

TEST_P(SpawnFailure, RaisesWithTheSystemsText) {
  const SpawnFailureCase& failure = GetParam();
  if (failure.fileInTheWay)
    writeFile(dir_ / "here", "a file, not a directory");
  const std::string expected = "Failed to spawn new process (" +
                               systemErrorText(SPAWN_FAILURE_CODES.*failure.code) + ")";
  EXPECT_EQ(errorMessageOf([&] { runSearched(failure.command, failure.workingDirectory); }),
            expected);
}

// The directory cases name a program that can be found and a step that would exit with 0, which
// leaves the directory as the only reason to fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnFailure,
    ::testing::Values(SpawnFailureCase{.name = "ProgramNotFound",
                                       .command = {"oxbrel-no-such-program", "status"},
                                       .fileInTheWay = false,
                                       .workingDirectory = "",
                                       .code = &SpawnFailureCodes::programMissing},
                      SpawnFailureCase{.name = "DirectoryMissing",
                                       .command = {"git", "exit:0"},
                                       .fileInTheWay = false,
                                       .workingDirectory = "missing",
                                       .code = &SpawnFailureCodes::directoryMissing},
                      SpawnFailureCase{.name = "DirectoryIsAFile",
                                       .command = {"git", "exit:0"},
                                       .fileInTheWay = true,
                                       .workingDirectory = "here",
                                       .code = &SpawnFailureCodes::directoryIsFile}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxbrel::test
