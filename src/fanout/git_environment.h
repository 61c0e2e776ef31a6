// What every git the tool starts gets in its environment beyond the tool's
// own, decided once before the runs.
#pragma once

#include "common/environment.h"

namespace oxbrel {

// The variables for every git of the run. detached: the runs go on at once,
// without the terminal, so nothing may wait for a person there: the
// terminal prompt, the credential manager's prompts and the editors are
// turned off, each unless the tool's environment sets it (GIT_SEQUENCE_EDITOR
// also when it sets GIT_EDITOR), and GPG_TTY, which names the user's
// terminal to gpg's passphrase prompt, is not passed on. pagerInUse: git is told that a terminal
// shows its output (GIT_PAGER_IN_USE=true), as TerminalColour decides.
EnvironmentChanges gitEnvironment(bool detached, bool pagerInUse);

} // namespace oxbrel
