// Windows: the console's interrupt reaches git itself, and the tool has no
// tree of git's to reach beyond it.
#include "process/caught_run.h"

namespace oxbrel {

CapturedRun runCapturedCaught(const std::filesystem::path& program,
                              const std::vector<std::string>& commandVector,
                              const std::string& workingDirectory,
                              const ChildEnvironment& environment, const OutputSink* sink) {
  if (sink)
    return runStreamed(program, commandVector, workingDirectory, environment, *sink);
  return runCaptured(program, commandVector, workingDirectory, environment);
}

} // namespace oxbrel
