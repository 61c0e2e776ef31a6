// runCaptured on Windows: 32-bit exit codes, the program search that leaves
// out the current directory, the handles a child inherits, the system's
// limits on command lines and directories, and the platform part of the
// shared tests.
#include "stand_in_run.h"

#include "common/error_text.h"
#include "common/win32.h"
#include "process/command_line.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <optional>

namespace oxbrel::test {

const char SEARCH_PATH_SEPARATOR = ';';
const SpawnFailureCodes SPAWN_FAILURE_CODES{ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY,
                                            ERROR_DIRECTORY};

// runCaptured takes the handle behind the C runtime's stdin, so that is the
// one to redirect.
void withStandardInput(const std::string& file, const std::function<void()>& body) {
  const int saved = _dup(0);
  const int input = _wopen(widen(file).c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(saved, 0);
  ASSERT_GE(input, 0);
  _dup2(input, 0);
  _close(input);
  try {
    body();
  } catch (...) {
    _dup2(saved, 0);
    _close(saved);
    throw;
  }
  _dup2(saved, 0);
  _close(saved);
}

namespace {

struct ExitCodeCase {
  const char* name;
  const char* step;
  std::int32_t status;
};

void PrintTo(const ExitCodeCase& c, std::ostream* os) { *os << c.name; }

class ExitCode : public StandInTest, public ::testing::WithParamInterface<ExitCodeCase> {};

TEST_P(ExitCode, ComesBackBitForBit) {
  const CapturedRun run = runGit({outStep("crashed"), GetParam().step});
  EXPECT_EQ(run.output.text(), "crashed");
  EXPECT_EQ(run.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCode,
    ::testing::Values(ExitCodeCase{"AccessViolation", "exit:0xC0000005", -1073741819},
                      ExitCodeCase{"HighBitOnly", "exit:0x80000000", INT32_MIN},
                      ExitCodeCase{"AllBits", "exit:0xFFFFFFFF", -1},
                      ExitCodeCase{"Large", "exit:65536", 65536}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything a pipe's read end delivers until its writers are gone.
std::string readToEnd(HANDLE readEnd) {
  std::string bytes;
  char buffer[4096];
  DWORD got;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  return bytes;
}

// What the system's own search starts for a command line without an
// application name, or "not started"; the reference the planted-program
// cases are checked against.
std::string runWithSystemSearch(const std::string& commandLine) {
  Handle readEnd;
  Handle writeEnd;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  EXPECT_TRUE(CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0));
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  std::wstring line = widen(commandLine);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return "not started";
  CloseHandle(process.hThread);
  Handle processHandle(process.hProcess);
  writeEnd.reset();
  std::string output = readToEnd(readEnd.get());
  WaitForSingleObject(processHandle.get(), INFINITE);
  return output;
}

// Not a program: starting it fails, so whichever search picks it shows.
constexpr std::string_view PLANTED = "planted by a repository, not a program\r\n";

struct PlantCase {
  const char* name;
  bool inCurrentDirectory;
  bool inWorkingDirectory;
  // PATH starts with "." (a relative entry), before the stand-in.
  bool dotFirstOnPath;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedProgram : public StandInTest, public ::testing::WithParamInterface<PlantCase> {
protected:
  TempDir dir_;
};

// A git.exe that a freshly cloned repository carries must not run, whether
// it sits where the tool was started or in the project it runs in.
TEST_P(PlantedProgram, IsNotRun) {
  const PlantCase& plant = GetParam();
  const std::string project = dir_ / "project";
  makeDirectory(project);
  if (plant.inCurrentDirectory)
    writeFile(dir_ / "git.exe", PLANTED);
  if (plant.inWorkingDirectory)
    writeFile(project + "/git.exe", PLANTED);
  std::optional<ScopedEnvironment> dotPath;
  if (plant.dotFirstOnPath) {
    std::string path = ".";
    path += SEARCH_PATH_SEPARATOR;
    path += getEnvironment("PATH").value_or("");
    dotPath.emplace("PATH", path);
  }

  const std::string reply{"args\0status\0", 12};
  if (plant.inCurrentDirectory) {
    EXPECT_NE(runWithSystemSearch("git args status"), reply)
        << "the system's own search should have picked the planted file";
  }
  const CapturedRun run = runGit({"args", "status"}, hostPath(project));
  EXPECT_EQ(run.output.text(), reply);
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedProgram,
    ::testing::Values(PlantCase{"InCurrentDirectory", true, false, false},
                      PlantCase{"InWorkingDirectory", false, true, false},
                      PlantCase{"InBoth", true, true, false},
                      PlantCase{"InCurrentDirectoryWithDotOnPath", true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Another inheritable handle of the tool (a pipe of a child running beside
// this one, say) never reaches git: only its standard handles are passed on.
// The stand-in writes into the handle it is given; the system's own start,
// which passes every inheritable handle, shows that the write gets through
// when the handle is inherited.
TEST_F(StandInTest, ChildInheritsOnlyItsStandardHandles) {
  const auto reachedThroughInheritedPipe = [](const std::function<void(const std::string&)>& start) {
    Handle readEnd;
    Handle writeEnd;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    EXPECT_TRUE(CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0));
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    char step[40];
    std::snprintf(step, sizeof step, "handle:%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(writeEnd.get())));
    start(step);
    // The child has ended: with the write end closed here, the read ends at
    // what the child wrote, if it could.
    writeEnd.reset();
    return readToEnd(readEnd.get());
  };
  EXPECT_EQ(reachedThroughInheritedPipe([](const std::string& step) {
              EXPECT_EQ(runWithSystemSearch("git " + step), "written\n");
            }),
            "through an inherited handle\n");
  EXPECT_EQ(reachedThroughInheritedPipe([](const std::string& step) {
              const CapturedRun run = runGit({step});
              EXPECT_EQ(run.status, 0) << run.output.text();
            }),
            "");
}

std::string spawnFailure(DWORD code) {
  return "Failed to spawn new process (" + systemErrorText(code) + ")";
}

// The system takes a command line of at most 32767 UTF-16 units with its
// terminator: one unit more must fail before the start, never reach git cut
// short. "\xC3\xA9" is one unit in two bytes, "\xF0\x9F\x8C\x8D" two units.
TEST_F(StandInTest, CommandLineUpToTheSystemsLimit) {
  const std::vector<std::string> withoutFiller{"git", "args", "\xF0\x9F\x8C\x8D"};
  const std::size_t base = widen(buildCommandLine(withoutFiller)).size();
  const struct {
    std::size_t units;
    bool runs;
  } cases[] = {{32766, true}, {32767, false}, {40000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    std::string argument = "\xF0\x9F\x8C\x8D";
    for (std::size_t i = base; i < c.units; ++i)
      argument += "\xC3\xA9";
    ASSERT_EQ(widen(buildCommandLine({"git", "args", argument})).size(), c.units);
    if (c.runs) {
      const CapturedRun run = runGit({"args", argument});
      EXPECT_EQ(run.output.text(), "args" + std::string(1, '\0') + argument + '\0');
      EXPECT_EQ(run.status, 0);
    } else {
      EXPECT_EQ(errorMessageOf([&] { runGit({"args", argument}); }),
                spawnFailure(ERROR_FILENAME_EXCED_RANGE));
    }
  }
}

struct DirectoryLengthCase {
  const char* name;
  // Of the full path, without a trailing backslash.
  std::size_t length;
  bool relative;
  bool trailingBackslash;
  bool runs;
};

void PrintTo(const DirectoryLengthCase& c, std::ostream* os) { *os << c.name; }

class DirectoryLength : public StandInTest,
                        public ::testing::WithParamInterface<DirectoryLengthCase> {
protected:
  TempDir dir_;
};

// A child's current directory must fit MAX_PATH with a trailing backslash
// and the terminator, so at most 258 characters; past that the system starts
// git elsewhere or not at all, and the start fails instead.
TEST_P(DirectoryLength, RunsThereOrFailsBeforeTheStart) {
  const DirectoryLengthCase& c = GetParam();
  const std::string base = fromPath(toPath(dir_.path()).make_preferred());
  ASSERT_LT(base.size() + 2, c.length);
  std::string path = base;
  while (path.size() < c.length) {
    const std::size_t room = c.length - path.size() - 1;
    // Components of at most 100 characters, none left empty at the end.
    const std::size_t part = room > 100 ? (room - 100 < 2 ? 90 : 100) : room;
    path += '\\' + std::string(part, 'd');
  }
  ASSERT_EQ(path.size(), c.length);
  makeDirectory(path);
  std::string given = c.relative ? path.substr(base.size() + 1) : path;
  if (c.trailingBackslash)
    given += '\\';

  if (c.runs) {
    const CapturedRun run = runGit({"cwd"}, given);
    EXPECT_EQ(run.output.text(), path + "\n");
  } else {
    EXPECT_EQ(errorMessageOf([&] { runGit({"cwd"}, given); }), spawnFailure(ERROR_DIRECTORY));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryLength,
    ::testing::Values(DirectoryLengthCase{.name = "Longest",
                                          .length = 258,
                                          .relative = false,
                                          .trailingBackslash = false,
                                          .runs = true},
                      DirectoryLengthCase{.name = "LongestWithTrailingBackslash",
                                          .length = 258,
                                          .relative = false,
                                          .trailingBackslash = true,
                                          .runs = true},
                      DirectoryLengthCase{.name = "LongestRelative",
                                          .length = 258,
                                          .relative = true,
                                          .trailingBackslash = false,
                                          .runs = true},
                      DirectoryLengthCase{.name = "OneTooLong",
                                          .length = 259,
                                          .relative = false,
                                          .trailingBackslash = false,
                                          .runs = false},
                      DirectoryLengthCase{.name = "OneTooLongRelative",
                                          .length = 259,
                                          .relative = true,
                                          .trailingBackslash = false,
                                          .runs = false},
                      DirectoryLengthCase{.name = "MaxPath",
                                          .length = 260,
                                          .relative = false,
                                          .trailingBackslash = false,
                                          .runs = false},
                      DirectoryLengthCase{.name = "FarTooLong",
                                          .length = 400,
                                          .relative = false,
                                          .trailingBackslash = false,
                                          .runs = false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxbrel::test
