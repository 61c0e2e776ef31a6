// One project's block on standard output: the same bytes whichever way the
// runs were scheduled.
#pragma once

#include "common/held_output.h"
#include "record/run_attempts.h"
#include "record/run_record.h"
#include "fanout/labelled_block.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace oxbrel {

// The one step of a finished run in both modes: index is its place among
// the runs, output what its last attempt's git wrote. A run its limit
// touched gets limitLine's line after that output (ended by a line feed
// when it is not empty); the block is written as
// writeLabelledBlock makes it (by default "Error in <project>" when the
// run failed, then its output and one newline); and with record, the block
// is handed to the system before record is told of it, so a block lost to
// a failing standard output is never counted as written.
// A run passed over (OXBREL_ONLY) has no block: record alone hears of it.
void writeFinishedRun(const BlockLabel& label, std::size_t index, const std::string& project,
                      const RunAttempts& attempts, HeldOutput& output,
                      std::string_view limitText, RunRecord* record);

// The block of writeFinishedRun through write, for the dry run's failed
// looks on standard error.
void writeRunBlock(const BlockLabel& label, const std::string& project,
                   const RunAttempts& attempts, HeldOutput& output, std::string_view limitText,
                   const BlockWrites& write);

// The line with its LF a limited run gets after its output: "Timed out
// after <limitText> s" when the limit ended its git; "Ended what git left
// running after <limitText> s" when git had exited within it, keeping its
// own result, and the limit ended only what it left holding the output;
// nothing otherwise.
std::string limitLine(const RunAttempts& attempts, std::string_view limitText);

// A run passed over: record alone told of it, and true; false otherwise.
bool recordPassedOver(std::size_t index, const RunAttempts& attempts, RunRecord* record);

// With record, the block just written is handed to the system, then record
// told of it (writeFinishedRun's last step, and a streamed run's).
void recordWrittenBlock(std::size_t index, const RunAttempts& attempts, RunRecord* record);

} // namespace oxbrel
