// Running the built tool in a scratch directory, for the end-to-end tests.
#pragma once

#include "support/run_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace oxbrel::test {

// What a refused run writes before its problem lines.
inline constexpr std::string_view REPORT_HEAD =
    "oxbrel to run git commands on many projects\n"
    "Checks for project.list file in current directory and in home directory\n"
    "Usage: oxbrel git_command parameters\n"
    "\n"
    "Problems:\n"
    "\n";

// Each test starts in a fresh current directory with an empty home
// directory (HOME set, USERPROFILE removed, so no list of the machine's own
// is ever found) and the stand-in git first on the search path.
class ToolTest : public ::testing::Test {
protected:
  ToolTest();

  // The tool with the given user arguments, in the scratch directory.
  ProcessResult runTool(const std::vector<std::string>& arguments);
  // Writes ./project.list.
  void writeList(std::string_view contents);
  // The steps the stand-in's "file:steps" runs in that project; the second
  // makes the project first.
  void writeSteps(const std::string& project, const std::vector<std::string>& steps);
  void writeStepsProject(const std::string& project, const std::vector<std::string>& steps);

  TempDir dir_;
  std::string home_;
  ProcessOptions options_;
};

// Bytes made readable in a failure message: every byte outside printable
// ASCII as \xNN, so CR, NUL and friends show up.
std::string visible(std::string_view bytes);

// Checks all three results at once, so a failure shows everything.
void expectResult(const ProcessResult& result, long long status, std::string_view standardOutput,
                  std::string_view standardError = "");

// Platform part (in the platform's test file).
// What the tool's text-mode streams make of bytes: each "\n" leaves as
// "\r\n" on Windows; unchanged on POSIX.
std::string textMode(std::string_view bytes);
// What separates PATH entries.
extern const char SEARCH_PATH_SEPARATOR;
// What separates directory and name in the paths the stand-in reports.
extern const char DIRECTORY_SEPARATOR;
// The system's text for a program that cannot be found.
std::string programNotFoundText();
// Stand-in steps that end it with a negative status.
extern const std::vector<std::string> NEGATIVE_STATUS_STEPS;

} // namespace oxbrel::test
