// The look at a project before its run (OXBREL_ONLY): the one git command
// that answers every condition, and what its result means. Both modes, and
// the dry run, ask it the same way.
#pragma once

#include "common/conditions.h"
#include "common/held_output.h"
#include "fanout/git_command.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace oxbrel {

// What the look found.
enum class LookVerdict {
  // Every condition holds: the run starts.
  Runs,
  // Some condition does not: nothing runs and nothing shows.
  PassedOver,
  // git status failed (a broken repository, one git refuses as unsafe) or
  // was timed out: that is the run's failure, its output the block's.
  Failed,
};

// The same git as git's runs, with "status --porcelain=v2 --branch -z".
GitCommand lookCommand(const GitCommand& git);

// What a look that exited with status, having written output, means for
// conditions; timedOut: its time limit ended it.
// The output is read back in parts, so a status held on file is never held
// whole.
LookVerdict judgeLook(const Conditions& conditions, std::int32_t status, const HeldOutput& output,
                      bool timedOut);

// What is left of a run's time limit once its look took took: at least a
// millisecond, so a run whose look used it all is still ended by its limit.
std::chrono::milliseconds timeLeftAfterLook(std::chrono::milliseconds limit,
                                            std::chrono::steady_clock::duration took);

} // namespace oxbrel
