// The run phase: one git command in every project, one after another.
#include "fanout/one_at_a_time.h"

#include "common/error.h"
#include "common/output.h"
#include "fanout/block_writer.h"
#include "fanout/git_command.h"
#include "fanout/project_look.h"
#include "process/captured_run.h"
#include "process/time_limit.h"
#include "terminal/terminal_modes.h"

#include <chrono>

namespace oxbrel {
namespace {

// One attempt of a project's run.
struct Attempt {
  CapturedRun run;
  bool timedOut = false;
};

Attempt runOnce(const GitCommand& git, const std::string& project,
                const ChildEnvironment& childEnvironment,
                const std::optional<TimeLimit>& timeLimit) {
  Attempt attempt;
  try {
    if (timeLimit) {
      // A git ended at its limit may leave the terminal as it set it
      // (raw, no echo): the tool, which ended it, puts it back.
      const TerminalModes modes;
      LimitedRun limited =
          runCapturedWithin(git.program, git.commandVector, project, childEnvironment,
                            timeLimit->duration);
      attempt.run = std::move(limited.run);
      attempt.timedOut = limited.timedOut;
      if (attempt.timedOut)
        modes.restore();
    } else {
      attempt.run = runCaptured(git.program, git.commandVector, project, childEnvironment);
    }
  } catch (Error& error) {
    error.addFollowing(runFailurePlace(project));
    throw;
  }
  return attempt;
}

// With conditions, the look first, then the run if they hold, within one
// time limit; nothing when they do not hold.
std::optional<Attempt> lookThenRun(const GitCommand& git, const GitCommand& look,
                                   const Conditions& only, const std::string& project,
                                   const ChildEnvironment& childEnvironment,
                                   const std::optional<TimeLimit>& timeLimit) {
  if (only.empty())
    return runOnce(git, project, childEnvironment, timeLimit);
  const auto started = std::chrono::steady_clock::now();
  Attempt looked = runOnce(look, project, childEnvironment, timeLimit);
  switch (judgeLook(only, looked.run.status, looked.run.output.view(), looked.timedOut)) {
  case LookVerdict::PassedOver:
    return std::nullopt;
  case LookVerdict::Failed:
    return looked;
  case LookVerdict::Runs:
    break;
  }
  std::optional<TimeLimit> left = timeLimit;
  if (left)
    left->duration = timeLeftAfterLook(left->duration, std::chrono::steady_clock::now() - started);
  return runOnce(git, project, childEnvironment, left);
}

} // namespace

RunsEnd runInProjects(const ProjectList& projects, const std::vector<std::string>& userArguments,
                      const BlockLabel& label, const EnvironmentChanges& environment,
                      RunRecord* record, const InterruptCatch* interrupt,
                      const std::optional<TimeLimit>& timeLimit, const FailureRules& rules,
                      const Conditions& only) {
  // No project, no git needed: a run over nothing prints nothing.
  if (projects.empty())
    return RunsEnd::Completed;
  // Looked up once, before the first project: every project runs the same
  // git, and none is ever searched for inside a project.
  const GitCommand git = findGitCommand(userArguments);
  const GitCommand look = lookCommand(git);
  // Made once: every run gets the same.
  const ChildEnvironment childEnvironment(environment);
  for (std::size_t index = 0; index < projects.size(); ++index) {
    // Caught between two runs: the next one does not start.
    if (interrupt != nullptr && interrupt->caught())
      return RunsEnd::Interrupted;
    const std::string& project = projects[index];
    RunAttempts attempts;
    Attempt attempt;
    // An interrupt in the pause before a retry: the last attempt stands.
    bool pauseInterrupted = false;
    for (;;) {
      const auto wall = std::chrono::system_clock::now();
      attempts.began(std::chrono::steady_clock::now(), wall);
      std::optional<Attempt> next =
          lookThenRun(git, look, only, project, childEnvironment, timeLimit);
      if (!next) {
        attempts.passedOver();
        if (!attempts.isPassedOver())
          announceCallOff(project, CallOff::PassedOver);
        break;
      }
      attempt = std::move(*next);
      attempts.ended(std::chrono::steady_clock::now(), attempt.run.status, attempt.timedOut,
                     interrupt != nullptr && interrupt->caught());
      const std::optional<Retry> retry = retryAfter(rules, attempts);
      if (!retry)
        break;
      announceRetry(project, *retry);
      if (!pauseUnlessInterrupted(retry->wait, interrupt)) {
        announceCallOff(project, CallOff::Interrupted);
        pauseInterrupted = true;
        break;
      }
    }
    writeFinishedRun(label, index, project, attempts, attempt.run.output,
                     attempts.timedOut ? std::string_view(timeLimit->text) : std::string_view(),
                     record);
    if (attempts.interrupted || pauseInterrupted)
      return RunsEnd::Interrupted;
    // Halted: the later entries are left to do.
    if (attempts.failed() && rules.halt)
      return RunsEnd::Completed;
  }
  return RunsEnd::Completed;
}

} // namespace oxbrel
