// Portable part of git's colours on a terminal: the decision.
#include "terminal/terminal_colour.h"

#include "common/environment.h"
#include "common/output.h"

namespace oxbrel {

namespace {

// An empty NO_COLOR asks for nothing, by that convention's own rule.
bool colourRefused(const std::optional<std::string>& noColour) {
  return noColour && !noColour->empty();
}

} // namespace

bool terminalIsDumb(const std::optional<std::string>& terminalType) {
  // Only the exact value counts: an empty TERM is set and differs from "dumb", so the platform's
  // default is not consulted for it.
  return terminalType ? *terminalType == "dumb" : UNSET_TERMINAL_TYPE_IS_DUMB;
}

bool terminalIsDumb() {
  return terminalIsDumb(lookupEnvironmentVariable(std::string(TERMINAL_TYPE_VARIABLE)));
}

bool coloursOn(bool outputIsTerminal, const std::optional<std::string>& noColour,
               const std::optional<std::string>& terminalType) {
  return outputIsTerminal && !colourRefused(noColour) && !terminalIsDumb(terminalType);
}

bool coloursOn(bool outputIsTerminal) {
  return coloursOn(outputIsTerminal, lookupEnvironmentVariable(std::string(NO_COLOUR_VARIABLE)),
                   lookupEnvironmentVariable(std::string(TERMINAL_TYPE_VARIABLE)));
}

bool wantsTerminalColour(bool outputIsTerminal, const std::optional<std::string>& noColour,
                         const std::optional<std::string>& pagerInUse) {
  // Presence alone decides here: GIT_PAGER_IN_USE set to an empty value or to "false" still gives
  // false, whereas an empty NO_COLOR refuses nothing.
  return outputIsTerminal && !colourRefused(noColour) && !pagerInUse;
}

TerminalColour::TerminalColour(bool ownEscapes) {
  const bool terminal = standardOutputIsConsole();
  const std::optional<std::string> noColour =
      lookupEnvironmentVariable(std::string(NO_COLOUR_VARIABLE));
  // The two wishes can differ: on a terminal with TERM=dumb and neither other variable set, forGit
  // is true and forTool false; with GIT_PAGER_IN_USE set, forGit is false while forTool may hold.
  const bool forGit = wantsTerminalColour(
      terminal, noColour, lookupEnvironmentVariable(std::string(PAGER_IN_USE_VARIABLE)));
  const bool forTool = ownEscapes && coloursOn(terminal);
  // The order matters: enable() may change the console's mode, so it runs only when one of the
  // wishes holds. If it fails, both members stay false.
  if (!(forGit || forTool) || !escapes_.enable())
    return;
  pagerInUse_ = forGit;
  ownEscapesShown_ = forTool;
}

} // namespace oxbrel
