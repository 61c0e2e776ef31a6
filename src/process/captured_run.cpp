// One captured run: start the child, drain its pipe, wait for it.
#include "process/captured_run.h"

#include "process/output_collection.h"

#include <memory>

namespace oxbrel {

// Runs a child program and drains its pipe to the end before waiting for it, since a child blocked
// on a full pipe could not exit. One way gathers the output in the returned run, the other passes
// each chunk to a sink as it arrives. If streaming fails, the child is ended before the failure
// goes on.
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

CapturedRun runStreamed(const std::filesystem::path& program,
                        const std::vector<std::string>& commandVector,
                        const std::string& workingDirectory,
                        const ChildEnvironment& environment, const OutputSink& sink) {
  // Grouped: on Windows what git started ends with it in its job.
  CapturedChild child(program, commandVector, workingDirectory, ChildAttachment::Grouped,
                      environment);
  // One read's room, whatever git writes.
  const std::unique_ptr<char[]> buffer(new char[WATCH_READ_SIZE]);
  try {
    for (;;) {
      const std::size_t got = child.read(buffer.get(), WATCH_READ_SIZE);
      if (got == 0)
        break;
      // The view points into the buffer that the next read overwrites, so a sink must copy what it
      // keeps.
      sink(std::string_view(buffer.get(), got));
    }
  } catch (...) {
    endStreamedChild(child);
    throw;
  }
  CapturedRun run;
  // Outside the try, so a failed wait signals nothing.
  run.status = child.wait();
  return run;
}

void endStreamedChild(CapturedChild& child) noexcept {
  try {
    // Comes before the wait: with nobody reading the pipe, a child still writing could block
    // forever.
    child.signalGroup(GroupSignal::Terminate);
    child.wait();
  } catch (...) {
  }
}

} // namespace oxbrel
