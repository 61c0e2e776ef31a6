// One project's block on standard output: the same bytes whichever way the
// runs were scheduled.
#pragma once

#include "fanout/labelled_block.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace oxbrel {

// The block as writeLabelledBlock makes it; by default "Error in <project>"
// when git failed, then its output and one newline.
void writeBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                std::string_view output);

} // namespace oxbrel
