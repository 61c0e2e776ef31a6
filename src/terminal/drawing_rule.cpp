// The rule for drawing on standard error's terminal, over the terminal's
// platform queries.
#include "terminal/drawing_rule.h"

#include "terminal/progress_terminal.h"
#include "terminal/terminal_colour.h"

namespace oxbrel {

bool standardErrorDrawable() {
  return standardErrorTerminalWidth() > 0 && !standardOutputToReader();
}

bool mayDrawOnStandardError() { return standardErrorDrawable() && terminalInForeground(); }

bool clearsToLineEnd() { return !terminalIsDumb() && terminalTakesEscapes(); }

} // namespace oxbrel
