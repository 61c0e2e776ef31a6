// The run phase: one git command in every project, one after another.
#include "fanout/one_at_a_time.h"

#include "common/error.h"
#include "common/output.h"
#include "fanout/block_writer.h"
#include "fanout/git_command.h"
#include "process/captured_run.h"
#include "process/time_limit.h"
#include "terminal/terminal_modes.h"

#include <chrono>

namespace oxbrel {

RunsEnd runInProjects(const ProjectList& projects, const std::vector<std::string>& userArguments,
                      const BlockLabel& label, const EnvironmentChanges& environment,
                      RunRecord* record, const InterruptCatch* interrupt,
                      const std::optional<TimeLimit>& timeLimit) {
  // No project, no git needed: a run over nothing prints nothing.
  if (projects.empty())
    return RunsEnd::Completed;
  // Looked up once, before the first project: every project runs the same
  // git, and none is ever searched for inside a project.
  const GitCommand git = findGitCommand(userArguments);
  // Made once: every run gets the same.
  const ChildEnvironment childEnvironment(environment);
  for (std::size_t index = 0; index < projects.size(); ++index) {
    // Caught between two runs: the next one does not start.
    if (interrupt != nullptr && interrupt->caught())
      return RunsEnd::Interrupted;
    const std::string& project = projects[index];
    CapturedRun run;
    bool timedOut = false;
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    try {
      if (timeLimit) {
        // A git ended at its limit may leave the terminal as it set it
        // (raw, no echo): the tool, which ended it, puts it back.
        const TerminalModes modes;
        LimitedRun limited =
            runCapturedWithin(git.program, git.commandVector, project, childEnvironment,
                              timeLimit->duration);
        run = std::move(limited.run);
        timedOut = limited.timedOut;
        if (timedOut)
          modes.restore();
      } else {
        run = runCaptured(git.program, git.commandVector, project, childEnvironment);
      }
    } catch (Error& error) {
      error.addFollowing(runFailurePlace(project));
      throw;
    }
    const auto took = std::chrono::steady_clock::now() - started;
    const bool interrupted = interrupt != nullptr && interrupt->caught();
    writeFinishedRun(label,
                     FinishedRun{index, project, run.status, run.output, timedOut, interrupted,
                                 startedAt, took},
                     timedOut ? std::string_view(timeLimit->text) : std::string_view(), record);
    if (interrupted)
      return RunsEnd::Interrupted;
  }
  return RunsEnd::Completed;
}

} // namespace oxbrel
