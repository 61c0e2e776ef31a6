// Running the stand-in git through runCaptured.
#include "stand_in_run.h"

#include "common/error.h"
#include "process/program_search.h"

namespace oxbrel::test {
namespace {

std::string searchPathWithStandIn() {
  const std::string standIn = hostPath(STAND_IN_DIR);
  const std::optional<std::string> path = getEnvironment("PATH");
  // An unset or empty PATH gets no separator, since an empty entry can itself mean the current
  // directory.
  return path && !path->empty() ? standIn + SEARCH_PATH_SEPARATOR + *path : standIn;
}

} // namespace

std::string childStep(const std::vector<std::string>& steps) {
  std::string lines;
  for (const std::string& step : steps)
    lines += step + "\n";
  // Drops the four characters of "out:" and keeps the hex. Hex has no newline, so a step in the
  // list can itself be a child step.
  return "child:" + outStep(lines).substr(4);
}

std::vector<std::string> splitAtNul(std::string_view report) {
  std::vector<std::string> elements;
  while (!report.empty()) {
    const std::size_t end = report.find('\0');
    // Bytes after the last NUL fail the test and are dropped: "a\0b" yields only "a".
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "unterminated element in the args report: " << report;
      break;
    }
    elements.emplace_back(report.substr(0, end));
    report.remove_prefix(end + 1);
  }
  return elements;
}

StandInTest::StandInTest() : path_("PATH", searchPathWithStandIn()) {}

CapturedRun StandInTest::runGit(const std::vector<std::string>& steps,
                                const std::string& workingDirectory) {
  std::vector<std::string> command{"git"};
  command.insert(command.end(), steps.begin(), steps.end());
  return runSearched(command, workingDirectory);
}

CapturedRun runSearched(const std::vector<std::string>& command,
                        const std::string& workingDirectory) {
  // The command must not be empty: its first element is looked up, and is also passed on as
  // argument 0.
  return runCaptured(findProgram(command.front()), command, workingDirectory, {});
}

std::string errorMessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    // Exceptions of other types pass through to the caller.
    return error.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

} // namespace oxbrel::test
