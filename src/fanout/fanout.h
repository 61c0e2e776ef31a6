// The run phase: one git command in every project, one after another.
#pragma once

#include "common/types.h"
#include "fanout/labelled_block.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oxbrel {

// Runs git with exactly userArguments in each project, in list order, and
// writes each run's block as label says (by default its output, behind
// "Error in <path>" when git failed). Returns
// 0: git's own failures are reported, not fatal. Raises when git cannot be
// started (naming the project in a further line) or the output cannot be
// written; later projects then do not run.
// With no project git is not looked for.
std::int32_t runInProjects(const ProjectList& projects, const std::vector<std::string>& userArguments,
                           const BlockLabel& label);

} // namespace oxbrel
