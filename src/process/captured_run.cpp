// One captured run: start the child, drain its pipe, wait for it.
#include "process/captured_run.h"

#include "process/output_collection.h"

namespace oxbrel {

CapturedRun runCaptured(const std::filesystem::path& program,
                        const std::vector<std::string>& commandVector,
                        const std::string& workingDirectory,
                        const ChildEnvironment& environment) {
  CapturedChild child(program, commandVector, workingDirectory, ChildAttachment::Inherited,
                      environment);
  CapturedRun run;
  collectOutput(run.output,
                [&](char* destination, std::size_t size) { return child.read(destination, size); });
  run.status = child.wait();
  return run;
}

} // namespace oxbrel
