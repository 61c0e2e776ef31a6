// The terminal (console) on standard error, where concurrent runs show
// their progress line.
#pragma once

#include <cstddef>
#include <string_view>

namespace oxbrel {

// Its width in columns when standard error is a terminal or console (80 when
// the system does not say); 0 when it is not one.
std::size_t standardErrorTerminalWidth();

// Writes the text to that terminal as it is ("\r" returns to the line's
// start); false when it could not.
bool writeToTerminal(std::string_view text);

} // namespace oxbrel
