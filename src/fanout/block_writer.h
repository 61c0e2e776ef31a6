// One project's block on standard output: the same bytes whichever way the
// runs were scheduled.
#pragma once

#include "common/byte_buffer.h"
#include "fanout/labelled_block.h"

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

} // namespace oxbrel
