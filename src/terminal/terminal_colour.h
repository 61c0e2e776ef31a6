// git's colours when the tool's output ends on a terminal: git writes into
// the tool's pipe, so it is told, as its own pager would tell it, that its
// output is shown to a person after all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oxbrel {

inline constexpr std::string_view PAGER_IN_USE_VARIABLE = "GIT_PAGER_IN_USE";
inline constexpr std::string_view NO_COLOUR_VARIABLE = "NO_COLOR";

// Whether the git runs are to be told that a terminal shows their output:
// only when standard output is one, NO_COLOR is not set to a non-empty value
// and GIT_PAGER_IN_USE is not set at all (a value of the user's own stays).
bool wantsTerminalColour(bool outputIsTerminal, const std::optional<std::string>& noColour,
                         const std::optional<std::string>& pagerInUse);

// For the length of a run: when wantsTerminalColour says so and the terminal
// shows escape sequences (a Windows console is asked to), every git started
// afterwards gets GIT_PAGER_IN_USE=true. A console mode changed for that is
// put back when the object goes.
class TerminalColour {
public:
  TerminalColour();

private:
  // Platform part: the terminal's handling of escape sequences, put back as
  // it was when the run ends (also when setting the variable fails).
  class EscapeSequences {
  public:
    EscapeSequences() = default;
    EscapeSequences(const EscapeSequences&) = delete;
    EscapeSequences& operator=(const EscapeSequences&) = delete;
    ~EscapeSequences();

    // Makes the terminal behind standard output show escape sequences as
    // colours; false when it refuses.
    bool enable();

  private:
    bool restoreMode_ = false;
    unsigned long previousMode_ = 0;
  };

  EscapeSequences escapes_;
};

} // namespace oxbrel
