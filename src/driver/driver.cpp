// The tool's top: validate, then either report the problems or run.
#include "driver/driver.h"

#include "common/environment.h"
#include "common/error.h"
#include "common/output.h"
#include "record/record_text.h"
#include "record/replacement_file.h"
#include "record/run_record.h"
#include "record/run_summary.h"
#include "fanout/concurrent_fanout.h"
#include "fanout/dry_run.h"
#include "fanout/git_environment.h"
#include "fanout/one_at_a_time.h"
#include "process/interrupt_catch.h"
#include "fanout/usable_processors.h"
#include "projects/list_source.h"
#include "projects/project_list.h"
#include "projects/project_list_location.h"
#include "settings/settings.h"
#include "terminal/drawing_rule.h"
#include "terminal/stderr_terminal.h"
#include "terminal/terminal_colour.h"


namespace oxbrel {
namespace {

void reportFailure(const std::string& message, const std::vector<std::string>& following) {
  std::string report = "\n" + message + "\n";
  for (const std::string& further : following)
    report += further + "\n";
  writeError(report);
}

// Whether the tool's own lines on a terminal standard error show in the
// failure summary's style.
bool styledOnTerminal() {
  return standardErrorTerminalWidth() != 0 && coloursOn(true);
}

// The lines in bold red, each on its own, so no style outlives its line.
std::string boldRed(std::string_view lines) {
  std::string styled;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    styled.append("\x1b[1;31m").append(lines.substr(0, end)).append("\x1b[m\n");
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
  return styled;
}

// On a terminal standard error, after the last block: which runs failed.
// It comes with the failed-list file, so the default run's standard error
// stays as it always was. A recap of what the blocks and the file hold, it
// is left out wherever the tool may not draw (beside a pager, in the
// background).
void summariseFailures(const RunRecord& record) {
  if (!mayDrawOnStandardError())
    return;
  const std::optional<std::string> summary = failureSummary(record);
  if (!summary)
    return;
  // The blocks reach a screen they share first.
  pushStandardOutputQuietly();
  const std::string plain = *summary + "\n";
  if (styledOnTerminal())
    writeStyledToTerminal(boldRed(plain), plain);
  else
    writeToTerminal(plain);
}

// With OXBREL_SUMMARY, at the end whatever standard error is: what became
// of every entry, in the failure summary's style on a terminal when an
// entry did not end well.
void summariseEntries(const RunSummary& summary) {
  pushStandardOutputQuietly();
  if (!summary.allOk && styledOnTerminal() &&
      writeStyledToTerminal(boldRed(summary.text), summary.text))
    return;
  writeError(summary.text);
}

// The runs, one at a time or several at once as the settings say.
RunsEnd runProjects(const Settings& settings, const ProjectList& projects,
                    const std::vector<std::string>& userArguments, RunRecord& record,
                    const InterruptCatch* interrupt) {
  // git keeps its colours on a terminal, and labels show in bold there.
  const TerminalColour colour(settings.label != LabelStyle::None);
  const BlockLabel label{settings.label, colour.ownEscapesShown(), settings.hideEmpty};
  const EnvironmentChanges environment = gitEnvironment(settings.jobs != 1, colour.pagerInUse());
  const FailureRules rules{settings.retries, settings.halt};
  if (settings.jobs != 1)
    return runConcurrently(projects, userArguments,
                           settings.jobs == 0 ? chooseJobCount(usableProcessors())
                                              : settings.jobs,
                           label, environment, record, settings.timeLimit, rules,
                           settings.stream, settings.only);
  // Only the failed list, the record and the failing status need the
  // record; its blocks then leave the buffer one by one, so a block that a
  // failing output lost is left to do.
  const bool recorded = settings.failedPath || settings.recordPath ||
                        settings.statusTellsFailures || settings.summary;
  return runInProjects(projects, userArguments, label, environment,
                       recorded ? &record : nullptr, interrupt, settings.timeLimit, rules,
                       settings.stream, settings.only);
}

// Instead of the runs, what would run; record hears of the looks that
// failed, for the status alone.
RunsEnd listProjects(const Settings& settings, const ProjectList& projects, RunRecord& record) {
  const TerminalColour colour;
  const unsigned jobs =
      settings.jobs == 0 ? chooseJobCount(usableProcessors()) : settings.jobs;
  return listWouldRun(projects, settings.only, jobs,
                      gitEnvironment(jobs != 1, colour.pagerInUse()), record,
                      settings.timeLimit);
}

// The files the settings ask for, each written whatever became of the other;
// a failure is added to failure, or becomes it.
void writeFiles(const RunRecord& record, std::optional<ReplacementFile>& failedFile,
                std::optional<ReplacementFile>& recordFile, std::optional<Error>& failure) {
  const auto attempt = [&](std::optional<ReplacementFile>& file, auto text) {
    if (!file)
      return;
    try {
      file->replace(text());
    } catch (...) {
      if (failure)
        failure->addFollowing(asError(std::current_exception()).what());
      else
        failure = asError(std::current_exception());
    }
  };
  attempt(failedFile, [&] { return listText(record.leftToDo()); });
  attempt(recordFile, [&] { return recordText(record); });
}

// summaryAfterReport gets, with OXBREL_SUMMARY, the summary to write after
// the failure report when a failure ends the run.
int run(const Settings& settings, const ProjectList& projects,
        const std::vector<std::size_t>& skipped, const std::vector<std::string>& userArguments,
        std::optional<RunSummary>& summaryAfterReport) {
  // Made before the first git starts: a file that cannot be written stops
  // everything while nothing has run.
  // A dry run leaves both files as they were.
  std::optional<ReplacementFile> failedFile;
  if (settings.failedPath && !settings.dryRun)
    failedFile.emplace(*settings.failedPath);
  std::optional<ReplacementFile> recordFile;
  if (settings.recordPath && !settings.dryRun)
    recordFile.emplace(*settings.recordPath);
  // Run one at a time, an interrupt, a termination or a hang-up would end
  // the tool with the files unwritten; caught, they let the running git end
  // first. Several at once catch them anyway.
  // A dry run runs nothing: nothing became of its entries to sum up.
  const bool summary = settings.summary && !settings.dryRun;
  std::optional<InterruptCatch> interrupt;
  if ((failedFile || recordFile || summary) && settings.jobs == 1)
    interrupt.emplace();
  RunRecord record(projects, skipped);
  for (const std::string& entry : record.skipped())
    writeError(entry + std::string(NOT_GIT_PROJECT_SUFFIX) + ", skipped\n");
  RunsEnd end;
  try {
    end = settings.dryRun ? listProjects(settings, record.runs(), record)
                          : runProjects(settings, record.runs(), userArguments, record,
                                        interrupt ? &*interrupt : nullptr);
  } catch (...) {
    // The runs whose blocks were not written are left to do, too.
    std::optional<Error> failure = asError(std::current_exception());
    writeFiles(record, failedFile, recordFile, failure);
    if (summary)
      summaryAfterReport = runSummary(record);
    throw *failure;
  }
  // One summary: the entries' replaces the failed runs' line.
  if (failedFile && !summary)
    summariseFailures(record);
  std::optional<Error> failure;
  writeFiles(record, failedFile, recordFile, failure);
  if (failure) {
    if (summary)
      summaryAfterReport = runSummary(record);
    throw *failure;
  }
  // Before the tool ends by the signal, too.
  if (summary)
    summariseEntries(runSummary(record));
  if (end == RunsEnd::Interrupted || (interrupt && interrupt->caught())) {
    pushStandardOutputQuietly();
    // One at a time the tool ends by the signal it caught itself.
    if (interrupt && interrupt->caught())
      interrupt->endAsCaught();
    endAsInterrupted();
  }
  // Asked for, a failed run or a skipped entry fails the tool's status too;
  // by default git's statuses never change it.
  if (settings.statusTellsFailures &&
      (!record.failedRuns().empty() || !record.skipped().empty()))
    return FAILED_RUNS_STATUS;
  return 0;
}

int validateAndRun(const std::vector<std::string>& args,
                   std::optional<RunSummary>& summaryAfterReport) {
  Settings settings;
  ProjectList projects;
  std::vector<std::size_t> skipped;
  const ProblemList problems = collectProblems(args, settings, projects, skipped);
  if (problems.empty())
    return run(settings, projects, skipped,
               std::vector<std::string>(args.begin() + 1, args.end()), summaryAfterReport);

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
  std::optional<RunSummary> summaryAfterReport;
  try {
    status = validateAndRun(arguments(), summaryAfterReport);
  } catch (const std::exception&) {
    const Error error = asError(std::current_exception());
    reportFailure(error.what(), error.following());
    if (summaryAfterReport)
      summariseEntries(*summaryAfterReport);
    status = 1;
  }

  if (const std::optional<std::string> failure = flushStandardOutput()) {
    writeError("Failed to flush stdout: " + *failure + "\n");
    status = 1;
  }
  return status;
}

} // namespace oxbrel
