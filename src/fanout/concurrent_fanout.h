// The run phase on request: several git runs at once, written exactly as the
// run one at a time writes them, in list order.
#pragma once

#include "common/environment.h"
#include "common/types.h"
#include "failures/run_record.h"
#include "fanout/one_at_a_time.h"
#include "fanout/labelled_block.h"
#include "fanout/retry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {

// What "0" may choose at most: at about ten unauthenticated connections at
// once many SSH servers start refusing.
inline constexpr unsigned CHOSEN_JOBS_LIMIT = 8;

// What "0" stands for: the smaller of CHOSEN_JOBS_LIMIT and the number of
// logical processors the tool may run on (usableProcessors; taken as
// CHOSEN_JOBS_LIMIT when it is unknown, 0).
unsigned chooseJobCount(unsigned processors);

// Runs git with exactly userArguments in each project, up to jobs at once,
// each with the null device as standard input and environment set over the
// tool's own (gitEnvironment's, for runs without the terminal). Runs start in list order; entries of one
// repository (one directory, or worktrees sharing a git directory) or of
// repositories one inside the other (a submodule and its superproject, a
// nested repository) never run at once, and take their turns in list
// order. A start that fails for want of resources while runs go on is
// tried again after one has ended.
// Each project's block goes out as the run one at a time writes it, as soon
// as it and every earlier run have ended, handed to the system at once. On
// a failure nothing more starts, the started runs end, what can be written
// in order is, and the failure is raised naming the projects
// whose git ran but whose block was not written. After an interrupt the
// same, then Interrupted is returned (the tool is to end as interrupted);
// the runs still going when it came count as failed. record hears of every
// block written. With a time limit, a run still going that long after its
// start is ended with everything it started, and its block says so (it
// counts as failed). With rules.retries, a run whose git failed (or timed
// out) waits, holding no slot, and is started again in its place, each
// retry told on standard error, and so is one that a halt, an interrupt or
// a failure calls off; its last attempt is its block. With
// rules.halt, nothing starts after a run failed for good: the runs going
// finish and their blocks go out in list order. With stream, the earliest
// run not yet written, on its last allowed attempt, goes out as its git
// writes (StreamedRun), the later ones held as ever; a failed write ends
// that git.
RunsEnd runConcurrently(const ProjectList& projects, const std::vector<std::string>& userArguments,
                        unsigned jobs, const BlockLabel& label,
                        const EnvironmentChanges& environment, RunRecord& record,
                        const std::optional<TimeLimit>& timeLimit = std::nullopt,
                        const FailureRules& rules = {}, bool stream = false);

} // namespace oxbrel
