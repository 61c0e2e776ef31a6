// OXBREL_DRY_RUN: instead of the runs, the entries that would run, as a
// list another run can take.
#pragma once

#include "common/conditions.h"
#include "common/environment.h"
#include "common/types.h"
#include "record/run_record.h"
#include "fanout/one_at_a_time.h"

#include <optional>

namespace oxbrel {

// Writes each entry of projects that would run, one per line in list order,
// on standard output, as the failed list writes entries. With only, each
// project is looked at first (project_look), jobs at once as the runs would
// be (1: one at a time, with the tool's standard input; more: detached,
// the null device as standard input), within the time limit: a look that
// fails writes its block (unlabelled) on standard error instead, and
// record hears of it as a failed run. git is looked for only then. After
// an interrupt while several looked at once, the looks going end and
// Interrupted is returned. Raises what the runs raise.
RunsEnd listWouldRun(const ProjectList& projects, const Conditions& only, unsigned jobs,
                     const EnvironmentChanges& environment, RunRecord& record,
                     const std::optional<TimeLimit>& timeLimit);

} // namespace oxbrel
