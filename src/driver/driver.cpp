// The tool's top: validate, then either report the problems or run.
#include "driver/driver.h"

#include "common/environment.h"
#include "common/error.h"
#include "common/output.h"
#include "fanout/concurrent_fanout.h"
#include "fanout/fanout.h"
#include "fanout/usable_processors.h"
#include "projects/list_source.h"
#include "projects/project_list.h"
#include "projects/project_list_location.h"
#include "settings/settings.h"
#include "terminal/terminal_colour.h"

namespace oxbrel {
namespace {

void reportFailure(const std::string& message, const std::vector<std::string>& following) {
  std::string report = "\n" + message + "\n";
  for (const std::string& further : following)
    report += further + "\n";
  writeError(report);
}

int validateAndRun(const std::vector<std::string>& args) {
  Settings settings;
  ProjectList projects;
  const ProblemList problems = collectProblems(args, settings, projects);
  if (problems.empty()) {
    // git keeps its colours on a terminal, and labels show in bold there.
    const TerminalColour colour(settings.label != LabelStyle::None);
    const BlockLabel label{settings.label, colour.ownEscapesShown()};
    const std::vector<std::string> userArguments(args.begin() + 1, args.end());
    if (settings.jobs != 1)
      return runConcurrently(projects, userArguments,
                             settings.jobs == 0 ? chooseJobCount(usableProcessors())
                                                : settings.jobs,
                             label);
    return runInProjects(projects, userArguments, label);
  }

  writeLine(USAGE_TEXT);
  writeLine(PROBLEMS_HEADER);
  for (const std::string& problem : problems)
    writeLine(problem);
  return 1;
}

} // namespace

ProblemList collectProblems(const std::vector<std::string>& args, Settings& settings,
                            ProjectList& projects) {
  ProblemList problems;
  ProblemList settingsProblems;
  settings = readSettings(lookupEnvironmentVariable, settingsProblems);
  // The search comes first, before the arguments are looked at; a list the
  // user names replaces it.
  std::optional<std::string> listPath;
  if (!settings.listPath)
    listPath = findProjectList(std::string(PROJECT_LIST_NAME));
  if (args.size() < 2)
    problems.push_back("No parameters given");
  problems.insert(problems.end(), settingsProblems.begin(), settingsProblems.end());
  if (settings.listPath) {
    std::optional<ProjectList> named = readNamedProjectList(*settings.listPath);
    if (!named) {
      problems.push_back(namedListProblem(*settings.listPath));
      return problems;
    }
    projects = std::move(*named);
  } else if (listPath) {
    projects = readProjectList(*listPath);
  } else {
    problems.push_back("No project list found");
    return problems;
  }
  checkProjects(projects, problems);
  return problems;
}

int runTool(const ArgumentSource& arguments) {
  int status;
  try {
    status = validateAndRun(arguments());
  } catch (const std::exception&) {
    const Error error = asError(std::current_exception());
    reportFailure(error.what(), error.following());
    status = 1;
  }

  if (const std::optional<std::string> failure = flushStandardOutput()) {
    writeError("Failed to flush stdout: " + *failure + "\n");
    status = 1;
  }
  return status;
}

} // namespace oxbrel
