// Portable part of git's colours on a terminal: the decision.
#include "terminal/terminal_colour.h"

#include "common/environment.h"
#include "common/output.h"

namespace oxbrel {

bool coloursOn(bool outputIsTerminal, const std::optional<std::string>& noColour) {
  // An empty NO_COLOR asks for nothing, by that convention's own rule.
  const bool colourRefused = noColour && !noColour->empty();
  return outputIsTerminal && !colourRefused;
}

bool wantsTerminalColour(bool outputIsTerminal, const std::optional<std::string>& noColour,
                         const std::optional<std::string>& pagerInUse) {
  return coloursOn(outputIsTerminal, noColour) && !pagerInUse;
}

TerminalColour::TerminalColour(bool ownEscapes) {
  const bool terminal = standardOutputIsConsole();
  const std::optional<std::string> noColour =
      lookupEnvironmentVariable(std::string(NO_COLOUR_VARIABLE));
  const bool forGit = wantsTerminalColour(
      terminal, noColour, lookupEnvironmentVariable(std::string(PAGER_IN_USE_VARIABLE)));
  const bool forTool = ownEscapes && coloursOn(terminal, noColour);
  if (!(forGit || forTool) || !escapes_.enable())
    return;
  pagerInUse_ = forGit;
  ownEscapesShown_ = forTool;
}

} // namespace oxbrel
