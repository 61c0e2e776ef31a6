// The tool's top: validate, then either report the problems or run.
#include "driver/driver.h"

#include "common/error.h"
#include "common/output.h"
#include "fanout/concurrent_fanout.h"
#include "fanout/fanout.h"
#include "fanout/terminal_colour.h"
#include "projects/project_list.h"
#include "projects/project_list_location.h"

#include <new>

namespace oxbrel {
namespace {

void reportFailure(const std::string& message, const std::vector<std::string>& following) {
  std::string report = "\n" + message + "\n";
  for (const std::string& further : following)
    report += further + "\n";
  writeError(report);
}

int validateAndRun(const std::vector<std::string>& args) {
  ProjectList projects;
  const ProblemList problems = collectProblems(args, projects);
  if (problems.empty()) {
    const TerminalColour colour; // git keeps its colours on a terminal
    const std::vector<std::string> userArguments(args.begin() + 1, args.end());
    if (const std::optional<unsigned> jobs = requestedJobCount())
      return runConcurrently(projects, userArguments, *jobs);
    return runInProjects(projects, userArguments);
  }

  writeLine(USAGE_TEXT);
  writeLine(PROBLEMS_HEADER);
  for (const std::string& problem : problems)
    writeLine(problem);
  return 1;
}

} // namespace

ProblemList collectProblems(const std::vector<std::string>& args, ProjectList& projects) {
  ProblemList problems;
  // The search comes first, before the arguments are looked at.
  const std::optional<std::string> listPath = findProjectList(std::string(PROJECT_LIST_NAME));
  if (args.size() < 2)
    problems.push_back("No parameters given");
  if (const std::optional<std::string> problem = jobCountProblem())
    problems.push_back(*problem);
  if (!listPath) {
    problems.push_back("No project list found");
    return problems;
  }
  projects = readProjectList(*listPath);
  checkProjects(projects, problems);
  return problems;
}

int runTool(const ArgumentSource& arguments) {
  int status;
  try {
    status = validateAndRun(arguments());
  } catch (const Error& error) {
    reportFailure(error.what(), error.following());
    status = 1;
  } catch (const std::bad_alloc&) {
    reportFailure("Out of memory", {});
    status = 1;
  } catch (const std::exception& error) {
    reportFailure(error.what(), {});
    status = 1;
  }

  if (const std::optional<std::string> failure = flushStandardOutput()) {
    writeError("Failed to flush stdout: " + *failure + "\n");
    status = 1;
  }
  return status;
}

} // namespace oxbrel
