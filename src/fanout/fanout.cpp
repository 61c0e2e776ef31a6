// The run phase: one git command in every project, one after another.
#include "fanout/fanout.h"

#include "common/error.h"
#include "fanout/block_writer.h"
#include "fanout/git_command.h"
#include "fanout/process/captured_run.h"

namespace oxbrel {

std::int32_t runInProjects(const ProjectList& projects, const std::vector<std::string>& userArguments,
                           const BlockLabel& label) {
  // No project, no git needed: a run over nothing prints nothing.
  if (projects.empty())
    return 0;
  // Looked up once, before the first project: every project runs the same
  // git, and none is ever searched for inside a project.
  const GitCommand git = findGitCommand(userArguments);
  for (const std::string& project : projects) {
    CapturedRun run;
    try {
      run = runCaptured(git.program, git.commandVector, project, NO_OUTPUT_LIMIT);
    } catch (Error& error) {
      error.addFollowing(runFailurePlace(project));
      throw;
    }
    writeBlock(label, project, run.status, run.output.view());
  }
  return 0;
}

} // namespace oxbrel
