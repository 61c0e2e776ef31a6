// One project's block on standard output: the same bytes whichever way the
// runs were scheduled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxbrel {

inline constexpr std::string_view RUN_ERROR_PREFIX = "Error in ";

// "Error in <project>" when git failed, then its output and one newline.
void writeBlock(const std::string& project, std::int32_t status, std::string_view output);

} // namespace oxbrel
