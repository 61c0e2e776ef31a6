// The terminal (console) on standard error, where concurrent runs show
// their progress line and the runs' failures are summed up.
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

// Writes styled (text with escape sequences) when that terminal shows them
// as styles (a Windows console is asked to for the write, and put back),
// else plain; false when it could not write.
bool writeStyledToTerminal(std::string_view styled, std::string_view plain);

} // namespace oxbrel
