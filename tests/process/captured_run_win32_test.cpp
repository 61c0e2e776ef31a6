// runCaptured on Windows: 32-bit exit codes, the program search that leaves
// out the current directory, and the platform part of the shared tests.
#include "stand_in_run.h"

#include "common/win32.h"

#include <fcntl.h>
#include <io.h>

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
  EXPECT_EQ(run.output.view(), "crashed");
  EXPECT_EQ(run.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCode,
    ::testing::Values(ExitCodeCase{"AccessViolation", "exit:0xC0000005", -1073741819},
                      ExitCodeCase{"HighBitOnly", "exit:0x80000000", INT32_MIN},
                      ExitCodeCase{"AllBits", "exit:0xFFFFFFFF", -1},
                      ExitCodeCase{"Large", "exit:65536", 65536}),
    [](const auto& info) { return std::string(info.param.name); });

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
  std::string output;
  char buffer[4096];
  DWORD got;
  while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    output.append(buffer, got);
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
  EXPECT_EQ(run.output.view(), reply);
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedProgram,
    ::testing::Values(PlantCase{"InCurrentDirectory", true, false, false},
                      PlantCase{"InWorkingDirectory", false, true, false},
                      PlantCase{"InBoth", true, true, false},
                      PlantCase{"InCurrentDirectoryWithDotOnPath", true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxbrel::test
