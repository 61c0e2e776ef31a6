// The run phase: one git command in every project, one after another.
#include "fanout/fanout.h"

#include "common/output.h"
#include "fanout/captured_run.h"

#include <limits>

namespace oxbrel {

std::int32_t runInProjects(const ProjectList& projects, const std::vector<std::string>& userArguments) {
  std::vector<std::string> command{std::string(GIT_PROGRAM)};
  command.insert(command.end(), userArguments.begin(), userArguments.end());

  for (const std::string& project : projects) {
    const CapturedRun run =
        runCaptured(command, project, std::numeric_limits<std::uint32_t>::max());
    if (run.status != 0)
      writeLine({RUN_ERROR_PREFIX, project});
    writeLine(run.output.view());
  }
  return 0;
}

} // namespace oxbrel
