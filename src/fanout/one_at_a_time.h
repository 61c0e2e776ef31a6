// The run phase: one git command in every project, one after another.
#pragma once

#include "common/environment.h"
#include "common/types.h"
#include "failures/run_record.h"
#include "fanout/labelled_block.h"
#include "fanout/retry.h"
#include "process/interrupt_catch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxbrel {

// How the runs ended when the fan-out returns.
enum class RunsEnd {
  // Every listed run's block is written.
  Completed,
  // An interrupt stopped them; the tool is to end as interrupted.
  Interrupted,
};

// Runs git with exactly userArguments in each project, in list order, with
// environment set over the tool's own, and writes each run's block as label
// says (by default its output, behind "Error in <path>" when git failed). With record, each block is handed to
// the system before record is told of it, so a block lost to a failing
// standard output is never counted as written; without, the output
// collects in its buffer as usual.
// git's own failures are reported, not fatal. Raises when git cannot be
// started (naming the project in a further line) or the output cannot be
// written; later projects then do not run.
// With interrupt, a signal it caught stops the runs once the running git
// (which got it too) has ended and its block is written; that run counts as
// failed unless its git exited 0, and no later one starts. With no project git is not looked for. With a time
// limit, a run still going that long after its start is ended with
// everything it started, and its block says so (it counts as failed).
// With rules.retries, a run whose git failed (or timed out) is run again
// after a pause, each retry told on standard error, and only its last
// attempt forms its block; an interrupt in the pause ends the runs with
// that block, after a line that the retry will not come. With rules.halt, no run starts after one failed for good.
// With stream, each run's last allowed attempt writes its block as git
// writes (StreamedRun); a failed write ends that git.
RunsEnd runInProjects(const ProjectList& projects, const std::vector<std::string>& userArguments,
                      const BlockLabel& label, const EnvironmentChanges& environment,
                      RunRecord* record,
                      const InterruptCatch* interrupt = nullptr,
                      const std::optional<TimeLimit>& timeLimit = std::nullopt,
                      const FailureRules& rules = {}, bool stream = false);

} // namespace oxbrel
