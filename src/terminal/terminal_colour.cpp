// Portable part of git's colours on a terminal: the decision, and setting the
// variable every later git inherits.
#include "terminal/terminal_colour.h"

#include "common/environment.h"
#include "common/output.h"

namespace oxbrel {

bool wantsTerminalColour(bool outputIsTerminal, const std::optional<std::string>& noColour,
                         const std::optional<std::string>& pagerInUse) {
  // An empty NO_COLOR asks for nothing, by that convention's own rule.
  const bool colourRefused = noColour && !noColour->empty();
  return outputIsTerminal && !colourRefused && !pagerInUse;
}

TerminalColour::TerminalColour() {
  const bool wanted =
      wantsTerminalColour(standardOutputIsConsole(),
                          lookupEnvironmentVariable(std::string(NO_COLOUR_VARIABLE)),
                          lookupEnvironmentVariable(std::string(PAGER_IN_USE_VARIABLE)));
  if (wanted && escapes_.enable())
    setEnvironmentVariable(std::string(PAGER_IN_USE_VARIABLE), "true");
}

} // namespace oxbrel
