// One project's block on standard output: the same bytes whichever way the
// runs were scheduled.
#pragma once

#include "common/byte_buffer.h"
#include "failures/run_record.h"
#include "fanout/labelled_block.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxbrel {

// The block as writeLabelledBlock makes it; by default "Error in <project>"
// when git failed, then its output and one newline.
void writeBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                std::string_view output);

// Makes a run ended at its time limit a failed run whose output goes on,
// after what git wrote until then (ended by a line feed when it is not
// empty), with the line "Timed out after <limitText> s": writeBlock then
// writes it as a line of the block like any other, the closing newline after.
void markTimedOut(std::int32_t& status, ByteBuffer& output, std::string_view limitText);

// A run whose git exited within its limit, but whose leftovers held the
// output until the limit ended them, keeps git's status; its output goes on,
// after what came until then (ended by a line feed when it is not empty),
// with the line "Ended what git left running after <limitText> s".
void markLeftoversEnded(ByteBuffer& output, std::string_view limitText);

// A run as it finished, as both fan-outs hand it to writeFinishedRun.
struct FinishedRun {
  // Its place in the list.
  std::size_t index;
  const std::string& project;
  std::int32_t status;
  // What git wrote; the timed-out line is added to it.
  ByteBuffer& output;
  // Its time limit ended it.
  bool timedOut;
  // Its git exited within the limit; the limit ended what it left holding
  // the output.
  bool leftoversEnded;
  // The interrupt had come when it ended.
  bool interrupted;
  // The wall clock at its first start, and the time from then to its last
  // end, pauses between attempts included.
  std::chrono::system_clock::time_point started;
  std::chrono::steady_clock::duration took;
  // How often git was started for it; the output and status are the last
  // attempt's.
  unsigned attempts = 1;
};

// The one step of a finished run in both modes: marked as timed out when
// its limit ended it, or with the line of leftovers ended (limitText as
// markTimedOut takes it), its block
// written, and with record, the block handed to the system before record
// is told of it, so a block lost to a failing standard output is never
// counted as written.
void writeFinishedRun(const BlockLabel& label, FinishedRun run, std::string_view limitText,
                      RunRecord* record);

} // namespace oxbrel
