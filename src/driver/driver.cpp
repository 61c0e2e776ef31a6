// The tool's top: validate, then either report the problems or run.
#include "driver/driver.h"

#include "common/environment.h"
#include "common/error.h"
#include "common/output.h"
#include "failures/replacement_file.h"
#include "failures/run_record.h"
#include "fanout/concurrent_fanout.h"
#include "fanout/fanout.h"
#include "process/interrupt_catch.h"
#include "process/run_watcher.h"
#include "fanout/usable_processors.h"
#include "projects/list_source.h"
#include "projects/project_list.h"
#include "projects/project_list_location.h"
#include "settings/settings.h"
#include "terminal/progress_terminal.h"
#include "terminal/terminal_colour.h"

#include <cstdio>

namespace oxbrel {
namespace {

void reportFailure(const std::string& message, const std::vector<std::string>& following) {
  std::string report = "\n" + message + "\n";
  for (const std::string& further : following)
    report += further + "\n";
  writeError(report);
}

// On a terminal standard error, after the last block: which runs failed.
// It comes with the failed-list file, so the default run's standard error
// stays as it always was.
void summariseFailures(const RunRecord& record) {
  if (standardErrorTerminalWidth() == 0)
    return;
  const std::optional<std::string> summary = failureSummary(record);
  if (!summary)
    return;
  // The blocks reach a screen they share first.
  std::fflush(stdout);
  const std::string plain = *summary + "\n";
  if (coloursOn(true, lookupEnvironmentVariable(std::string(NO_COLOUR_VARIABLE))))
    writeStyledToTerminal("\x1b[1;31m" + *summary + "\x1b[m\n", plain);
  else
    writeToTerminal(plain);
}

// The runs, one at a time or several at once as the settings say.
RunsEnd runProjects(const Settings& settings, const ProjectList& projects,
                    const std::vector<std::string>& userArguments, RunRecord& record,
                    const InterruptCatch* interrupt) {
  // git keeps its colours on a terminal, and labels show in bold there.
  const TerminalColour colour(settings.label != LabelStyle::None);
  const BlockLabel label{settings.label, colour.ownEscapesShown(), settings.hideEmpty};
  if (settings.jobs != 1)
    return runConcurrently(projects, userArguments,
                           settings.jobs == 0 ? chooseJobCount(usableProcessors())
                                              : settings.jobs,
                           label, record, settings.timeLimit);
  // Only the failed list needs the record; its blocks then leave the buffer
  // one by one, so a block that a failing output lost is left to do.
  return runInProjects(projects, userArguments, label, settings.failedPath ? &record : nullptr,
                       interrupt, settings.timeLimit);
}

int run(const Settings& settings, const ProjectList& projects,
        const std::vector<std::size_t>& skipped, const std::vector<std::string>& userArguments) {
  // Made before the first git starts: a file that cannot be written stops
  // everything while nothing has run.
  std::optional<ReplacementFile> failedFile;
  if (settings.failedPath)
    failedFile.emplace(*settings.failedPath);
  // Run one at a time, an interrupt, a termination or a hang-up would end
  // the tool with the file unwritten; caught, they let the running git end
  // first. Several at once catch them anyway.
  std::optional<InterruptCatch> interrupt;
  if (failedFile && settings.jobs == 1)
    interrupt.emplace();
  RunRecord record(projects, skipped);
  for (const std::string& entry : record.skipped())
    writeError(entry + std::string(NOT_GIT_PROJECT_SUFFIX) + ", skipped\n");
  RunsEnd end;
  try {
    end = runProjects(settings, record.runs(), userArguments, record,
                      interrupt ? &*interrupt : nullptr);
  } catch (...) {
    // The runs whose blocks were not written are left to do, too.
    Error failure = asError(std::current_exception());
    if (failedFile) {
      try {
        failedFile->replace(listText(record.leftToDo()));
      } catch (...) {
        failure.addFollowing(asError(std::current_exception()).what());
      }
    }
    throw failure;
  }
  if (failedFile) {
    summariseFailures(record);
    failedFile->replace(listText(record.leftToDo()));
  }
  if (end == RunsEnd::Interrupted || (interrupt && interrupt->caught())) {
    std::fflush(stdout);
    // One at a time the tool ends by the signal it caught itself.
    if (interrupt && interrupt->caught())
      interrupt->endAsCaught();
    endAsInterrupted();
  }
  return 0;
}

int validateAndRun(const std::vector<std::string>& args) {
  Settings settings;
  ProjectList projects;
  std::vector<std::size_t> skipped;
  const ProblemList problems = collectProblems(args, settings, projects, skipped);
  if (problems.empty())
    return run(settings, projects, skipped,
               std::vector<std::string>(args.begin() + 1, args.end()));

  writeLine(USAGE_TEXT);
  writeLine(PROBLEMS_HEADER);
  for (const std::string& problem : problems)
    writeLine(problem);
  return 1;
}

} // namespace

ProblemList collectProblems(const std::vector<std::string>& args, Settings& settings,
                            ProjectList& projects, std::vector<std::size_t>& skipped) {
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
  if (settings.skipMissing)
    skipped = nonProjectPlaces(projects);
  else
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
