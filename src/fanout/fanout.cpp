// The run phase: one git command in every project, one after another.
#include "fanout/fanout.h"

#include "fanout/block_writer.h"
#include "fanout/process/captured_run.h"
#include "fanout/process/program_search.h"

namespace oxbrel {

std::int32_t runInProjects(const ProjectList& projects, const std::vector<std::string>& userArguments) {
  std::vector<std::string> command{std::string(GIT_PROGRAM)};
  command.insert(command.end(), userArguments.begin(), userArguments.end());

  // Looked up once, before the first project: every project runs the same
  // git, and none is ever searched for inside a project.
  const std::filesystem::path git = findProgram(GIT_PROGRAM);
  for (const std::string& project : projects) {
    const CapturedRun run = runCaptured(git, command, project, NO_OUTPUT_LIMIT);
    writeBlock(project, run.status, run.output.view());
  }
  return 0;
}

} // namespace oxbrel
