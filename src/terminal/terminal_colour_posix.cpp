// POSIX: a terminal shows escape sequences as it is; nothing to change.
#include "terminal/terminal_colour.h"

namespace oxbrel {

bool TerminalColour::EscapeSequences::enable() { return true; }

TerminalColour::EscapeSequences::~EscapeSequences() = default;

} // namespace oxbrel
