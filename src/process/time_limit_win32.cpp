// Win32: the child and everything it starts in a job object of its own,
// terminated as a whole at the limit. A reader thread drains the pipe while
// this thread waits for it until the deadline. The child keeps the tool's
// console and process group, so Ctrl+C and prompts work as without a limit.
#include "process/time_limit.h"

#include "common/error.h"
#include "process/captured_child.h"
#include "process/output_collection.h"
#include "process/run_clock.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace oxbrel {

LimitedRun runCapturedWithin(const std::filesystem::path& program,
                             const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory,
                             const ChildEnvironment& environment,
                             std::chrono::milliseconds limit, const OutputSink& sink) {
  RunClock clock(std::chrono::steady_clock::now(), limit);
  CapturedChild child(program, commandVector, workingDirectory, ChildAttachment::Grouped,
                      environment);
  LimitedRun result;
  std::mutex mutex;
  std::condition_variable drained;
  bool done = false;
  bool exitedInTime = false;
  std::exception_ptr failure;
  std::thread reader([&] {
    try {
      const ReadBlock read = [&](char* destination, std::size_t size) {
        return child.read(destination, size);
      };
      if (sink) {
        // Each read goes on as it comes; one read's room, whatever git writes.
        for (;;) {
          const std::size_t got = read(result.run.output.reserveTail(WATCH_READ_SIZE),
                                       WATCH_READ_SIZE);
          if (got == 0)
            break;
          result.run.output.commit(got);
          // One read, in memory: handed on whole and let go.
          result.run.output.readBack([&](std::string_view part, bool) { sink(part); });
          result.run.output = HeldOutput();
        }
      } else {
        collectOutput(result.run.output, read);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    drained.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // At the deadline the whole job ends at once, so every write end of the
    // pipe closes and the reader comes to the end of data.
    if (!drained.wait_until(lock, *clock.nextStep(), [&] { return done; })) {
      // A git that exited within its limit keeps its result: only what it
      // left holding the output is ended with the job.
      // (Not told: it counts as still running, and the run as timed out.)
      try {
        exitedInTime = child.hasExited();
      } catch (const Error&) {
      }
      clock.terminated(std::chrono::steady_clock::now(), std::nullopt);
      child.signalGroup(GroupSignal::Terminate);
    }
  }
  reader.join();
  if (failure) {
    // Its output cannot go on: the job ends.
    endStreamedChild(child);
    std::rethrow_exception(failure);
  }
  result.timedOut = clock.timedOut() && !exitedInTime;
  result.leftoversEnded = clock.timedOut() && exitedInTime;
  result.run.status = child.wait();
  return result;
}

} // namespace oxbrel
