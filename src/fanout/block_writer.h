// One project's block on standard output: the same bytes whichever way the
// runs were scheduled.
#pragma once

#include "common/held_output.h"
#include "failures/run_attempts.h"
#include "failures/run_record.h"
#include "fanout/labelled_block.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace oxbrel {

// The one step of a finished run in both modes: index is its place among
// the runs, output what its last attempt's git wrote. A run its limit
// ended gets the line "Timed out after <limitText> s" after that output
// (ended by a line feed when it is not empty); the block is written as
// writeLabelledBlock makes it (by default "Error in <project>" when the
// run failed, then its output and one newline); and with record, the block
// is handed to the system before record is told of it, so a block lost to
// a failing standard output is never counted as written.
void writeFinishedRun(const BlockLabel& label, std::size_t index, const std::string& project,
                      const RunAttempts& attempts, HeldOutput& output,
                      std::string_view limitText, RunRecord* record);

} // namespace oxbrel
