// The run phase: one git command in every project, one after another.
#include "fanout/one_at_a_time.h"

#include "common/error.h"
#include "common/output.h"
#include "fanout/block_writer.h"
#include "fanout/git_command.h"
#include "fanout/project_look.h"
#include "fanout/streamed_run.h"
#include "process/captured_run.h"
#include "process/caught_run.h"
#include "process/time_limit.h"
#include "terminal/terminal_modes.h"

#include <chrono>

namespace oxbrel {
namespace {

// One attempt of a project's run.
struct Attempt {
  CapturedRun run;
  bool timedOut = false;
  bool leftoversEnded = false;
};

// With streamed, the attempt's output goes out through it as it comes.
Attempt runOnce(const GitCommand& git, const std::string& project,
                const ChildEnvironment& childEnvironment,
                const std::optional<TimeLimit>& timeLimit, bool caught,
                const StreamedRun* streamed) {
  static const OutputSink kept;
  const OutputSink& sink = streamed ? streamed->sink() : kept;
  Attempt attempt;
  try {
    if (timeLimit) {
      // A git ended at its limit may leave the terminal as it set it
      // (raw, no echo): the tool, which ended it, puts it back.
      const TerminalModes modes;
      LimitedRun limited =
          runCapturedWithin(git.program, git.commandVector, project, childEnvironment,
                            timeLimit->duration, sink);
      attempt.run = std::move(limited.run);
      attempt.timedOut = limited.timedOut;
      attempt.leftoversEnded = limited.leftoversEnded;
      if (attempt.timedOut || attempt.leftoversEnded)
        modes.restore();
    } else if (caught) {
      // The tool waits for git's end to finish its bookkeeping: what git
      // left holding the output must get the signal too.
      attempt.run = runCapturedCaught(git.program, git.commandVector, project, childEnvironment,
                                      streamed ? &sink : nullptr);
    } else if (streamed) {
      attempt.run = runStreamed(git.program, git.commandVector, project, childEnvironment, sink);
    } else {
      attempt.run = runCaptured(git.program, git.commandVector, project, childEnvironment);
    }
  } catch (Error& error) {
    // A failed write is the output's, reported as any other.
    if (!streamed || !streamed->writeFailed())
      error.addFollowing(runFailurePlace(project));
    throw;
  }
  return attempt;
}

} // namespace

RunsEnd runInProjects(const ProjectList& projects, const std::vector<std::string>& userArguments,
                      const BlockLabel& label, const EnvironmentChanges& environment,
                      RunRecord* record, const InterruptCatch* interrupt,
                      const std::optional<TimeLimit>& timeLimit, const FailureRules& rules,
                      bool stream, const Conditions& only) {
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
    // Only the last attempt allowed streams: an earlier one's output is
    // replaced when it is tried again.
    std::optional<StreamedRun> streamed;
    for (;;) {
      const auto wall = std::chrono::system_clock::now();
      const auto started = std::chrono::steady_clock::now();
      attempts.began(started, wall);
      // With conditions the attempt looks first, within its time limit; the
      // last attempt stands until git starts, in case the look passes over.
      std::optional<TimeLimit> limit = timeLimit;
      std::optional<Attempt> lookFailed;
      if (!only.empty()) {
        Attempt looked = runOnce(look, project, childEnvironment, timeLimit,
                                 interrupt != nullptr, nullptr);
        const LookVerdict verdict =
            judgeLook(only, looked.run.status, looked.run.output, looked.timedOut);
        if (verdict == LookVerdict::PassedOver) {
          attempts.passedOver();
          if (!attempts.isPassedOver())
            announceCallOff(project, CallOff::PassedOver);
          break;
        }
        if (verdict == LookVerdict::Failed)
          lookFailed = std::move(looked);
        else if (limit)
          limit->duration =
              timeLeftAfterLook(limit->duration, std::chrono::steady_clock::now() - started);
      }
      // The last attempt's output, and the file that may hold it, go before
      // the next attempt starts.
      attempt = Attempt();
      if (lookFailed) {
        attempt = std::move(*lookFailed);
      } else {
        if (stream && attempts.count > rules.retries)
          streamed.emplace(label, project);
        attempt = runOnce(git, project, childEnvironment, limit, interrupt != nullptr,
                          streamed ? &*streamed : nullptr);
      }
      attempts.ended(std::chrono::steady_clock::now(), attempt.run.status, attempt.timedOut,
                     interrupt != nullptr && interrupt->caught());
      attempts.leftoversEnded = attempt.leftoversEnded;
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
    const std::string_view limitText =
        timeLimit ? std::string_view(timeLimit->text) : std::string_view();
    // Streamed, an attempt that was held (an interrupt came in the pause
    // before the next) is written as a streamed block too.
    if (stream && !streamed)
      streamed.emplace(label, project);
    if (streamed)
      streamed->finish(index, attempts, attempt.run.output, limitText, record);
    else
      writeFinishedRun(label, index, project, attempts, attempt.run.output, limitText, record);
    if (attempts.interrupted || pauseInterrupted)
      return RunsEnd::Interrupted;
    // Halted: the later entries are left to do.
    if (attempts.failed() && rules.halt)
      return RunsEnd::Completed;
  }
  return RunsEnd::Completed;
}

} // namespace oxbrel
