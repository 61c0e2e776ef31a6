// Running the stand-in git through runCaptured, shared by the process tests.
#pragma once

#include "process/captured_run.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel::test {

// The stand-in's child:HEX step: a copy running the steps.
std::string childStep(const std::vector<std::string>& steps);

// The NUL-terminated elements the args step writes.
std::vector<std::string> splitAtNul(std::string_view report);

// Puts the stand-in first on the search path for the test's lifetime.
class StandInTest : public ::testing::Test {
public:
  StandInTest();
  // runCaptured of "git" + steps.
  static CapturedRun runGit(const std::vector<std::string>& steps,
                            const std::string& workingDirectory = "");

private:
  ScopedEnvironment path_;
};

// runCaptured of command, its program looked up as the fan-out does.
CapturedRun runSearched(const std::vector<std::string>& command,
                        const std::string& workingDirectory = "");

// The message of the Error that body raises; fails the test when it raises
// none.
std::string errorMessageOf(const std::function<void()>& body);

// Platform part (in the platform's test file).
// What separates the entries of PATH.
extern const char SEARCH_PATH_SEPARATOR;
// The system error codes a failed start reports.
struct SpawnFailureCodes {
  unsigned long programMissing;
  unsigned long directoryMissing;
  unsigned long directoryIsFile;
};
extern const SpawnFailureCodes SPAWN_FAILURE_CODES;
// Runs body with the process's standard input read from the file.
void withStandardInput(const std::string& file, const std::function<void()>& body);

} // namespace oxbrel::test
