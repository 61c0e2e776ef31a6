// The scheduler of runs at once: it asks the plan (run_plan) what to do, a
// runner (run_runner) to do it, and writes what comes of it through a
// RunsOutput. It knows no processes and no clock of its own, so a test
// drives it with a runner of its own.
#pragma once

#include "common/held_output.h"
#include "common/types.h"
#include "failures/run_attempts.h"
#include "fanout/one_at_a_time.h"
#include "fanout/retry.h"
#include "fanout/run_runner.h"

#include <cstddef>
#include <string>

namespace oxbrel {

// Where the scheduler's words go: the blocks on standard output and the
// retries' lines on standard error (StandardRunsOutput), or a test's log.
class RunsOutput {
public:
  virtual ~RunsOutput() = default;
  // The block of the entry at index, its last attempt's output; raises when
  // it cannot be written.
  virtual void block(std::size_t index, const std::string& project, const RunAttempts& attempts,
                     HeldOutput& output) = 0;
  // Where the block of the entry at index goes as its git writes it, from
  // now on until block() ends it; null when blocks are written whole.
  virtual const OutputSink* stream(std::size_t index, const std::string& project) = 0;
  virtual void retry(const std::string& project, const Retry& retry) = 0;
  virtual void calledOff(const std::string& project, CallOff reason) = 0;
};

// Runs an attempt of every entry of projects through runner, up to jobs at
// once, with the rules of runConcurrently (which see), and writes the
// blocks in list order through output. The earliest entry not written, on
// its last allowed attempt and still going, streams when output says so:
// its reads go to output as they come, the progress line erased before
// them and drawn again only after a pause in them. Raises the first failure once
// every started run has ended; Interrupted after the interrupt.
RunsEnd scheduleRuns(const ProjectList& projects, unsigned jobs, RunRunner& runner,
                     RunsOutput& output, const FailureRules& rules);

} // namespace oxbrel
