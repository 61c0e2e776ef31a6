// POSIX: a terminal shows escape sequences as it is; nothing to change.
#include "terminal/terminal_colour.h"

namespace oxbrel {

const bool UNSET_TERMINAL_TYPE_IS_DUMB = true;

bool TerminalColour::EscapeSequences::enable() { return true; }

TerminalColour::EscapeSequences::~EscapeSequences() = default;

} // namespace oxbrel
