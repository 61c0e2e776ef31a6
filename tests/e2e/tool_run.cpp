// Running the built tool in a scratch directory.
#include "tool_run.h"

#include <algorithm>

namespace oxbrel::test {
namespace {

// Drops memcheck's own notes ("--1234-- WARNING: unhandled ... syscall"
// for a call it cannot follow, which the tool then does without): they are
// the wrapper's, not the tool's. Its error reports fail the run by status.
// On a terminal a note can start inside a line the tool is drawing.
std::string withoutWrapperNotes(const std::string& text) {
  std::string kept;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t note = text.find("--", start);
    if (note == std::string::npos) {
      kept.append(text, start);
      break;
    }
    const std::size_t digits = text.find_first_not_of("0123456789", note + 2);
    if (digits == note + 2 || digits == std::string::npos || text.compare(digits, 3, "-- ") != 0) {
      // One further on: the tool's own dash may come right before a note.
      kept.append(text, start, note + 1 - start);
      start = note + 1;
      continue;
    }
    kept.append(text, start, note - start);
    const std::size_t end = text.find('\n', digits);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return kept;
}

} // namespace

std::string visible(std::string_view bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
    } else if (c == '\n') {
      text += "\\n\n";
    } else {
      static constexpr char digits[] = "0123456789abcdef";
      text += "\\x";
      text += digits[c >> 4];
      text += digits[c & 15];
    }
  }
  return text;
}

ToolTest::ToolTest() : home_(dir_ / "home") {
  makeDirectory(home_);
  const std::optional<std::string> path = getEnvironment("PATH");
  const std::string standIn = hostPath(STAND_IN_DIR);
  options_.environment["PATH"] =
      path && !path->empty() ? standIn + SEARCH_PATH_SEPARATOR + *path : standIn;
  options_.environment["HOME"] = home_;
  options_.environment["USERPROFILE"] = std::nullopt;
  // A terminal that takes escape sequences, whatever runs the tests.
  options_.environment["TERM"] = "xterm";
  // The default run unless a test asks otherwise: one at a time,
  // unlabelled, without a time limit, the list found by the search, no
  // failed-list or record file, status 0, a failed run written as it is and
  // the later ones run, every block shown, a missing entry refusing the run.
  for (const char* variable :
       {"OXBREL_JOBS", "OXBREL_LABEL", "OXBREL_TIMEOUT", "OXBREL_LIST", "OXBREL_FAILED",
        "OXBREL_STATUS", "OXBREL_RECORD", "OXBREL_HALT", "OXBREL_RETRY", "OXBREL_EMPTY",
        "OXBREL_MISSING", "OXBREL_ONLY", "OXBREL_DRY_RUN", "OXBREL_STREAM", "OXBREL_SUMMARY"})
    options_.environment[variable] = std::nullopt;
}

ProcessResult ToolTest::runTool(const std::vector<std::string>& arguments) {
  // OXBREL_TOOL_WRAPPER runs the tool under another program (memcheck, say):
  // words split at spaces, the first one a full path.
  std::vector<std::string> argv;
  const std::string wrapper = getEnvironment("OXBREL_TOOL_WRAPPER").value_or("");
  for (std::size_t start = 0; start < wrapper.size();) {
    const std::size_t end = std::min(wrapper.find(' ', start), wrapper.size());
    if (end > start)
      argv.push_back(wrapper.substr(start, end - start));
    start = end + 1;
  }
  argv.push_back(hostPath(OXBREL_EXE));
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessResult result = runProcess(argv, options_);
  if (!wrapper.empty()) {
    result.standardError = withoutWrapperNotes(result.standardError);
    result.terminal = withoutWrapperNotes(result.terminal);
  }
  return result;
}

void ToolTest::writeList(std::string_view contents) { writeFile(dir_ / "project.list", contents); }

void ToolTest::writeStepsProject(const std::string& project, const std::vector<std::string>& steps) {
  makeGitProject(dir_ / project);
  writeSteps(project, steps);
}

void ToolTest::writeSteps(const std::string& project, const std::vector<std::string>& steps) {
  std::string text;
  for (const std::string& step : steps)
    text += step + "\n";
  writeFile(dir_ / (project + "/steps"), text);
}

void expectResult(const ProcessResult& result, long long status, std::string_view standardOutput,
                  std::string_view standardError) {
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.standardOutput, standardOutput)
      << "stdout was:\n" << visible(result.standardOutput) << "\nexpected:\n"
      << visible(standardOutput);
  EXPECT_EQ(result.standardError, standardError)
      << "stderr was:\n" << visible(result.standardError) << "\nexpected:\n"
      << visible(standardError);
}

} // namespace oxbrel::test
