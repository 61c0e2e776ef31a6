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
inline constexpr std::string_view TERMINAL_TYPE_VARIABLE = "TERM";

// Whether an unset TERM names a terminal without escape sequences, as git
// has it: on POSIX it does; Git for Windows sets TERM itself when it is not.
extern const bool UNSET_TERMINAL_TYPE_IS_DUMB;

// Whether TERM names a terminal that shows no escape sequences ("dumb"),
// where git shows no colour whatever it is told.
bool terminalIsDumb(const std::optional<std::string>& terminalType);

// The same, for the TERM of the tool's environment.
bool terminalIsDumb();

// Whether colours are on for a terminal: it is one, NO_COLOR is not set to a
// non-empty value and TERM is not dumb.
bool coloursOn(bool outputIsTerminal, const std::optional<std::string>& noColour,
               const std::optional<std::string>& terminalType);

// The same, with NO_COLOR and TERM of the tool's environment.
bool coloursOn(bool outputIsTerminal);

// Whether the git runs are to be told that a terminal shows their output:
// only when standard output is one, NO_COLOR is not set to a non-empty value
// and GIT_PAGER_IN_USE is not set at all (a value of the user's own stays).
// TERM is left to git, which also keeps its columns and decorations for a
// terminal told of this way, and drops its colours on a dumb one itself.
bool wantsTerminalColour(bool outputIsTerminal, const std::optional<std::string>& noColour,
                         const std::optional<std::string>& pagerInUse);

// For the length of a run: when wantsTerminalColour says so and the terminal
// shows escape sequences (a Windows console is asked to), every git of the
// run is to get GIT_PAGER_IN_USE=true (pagerInUse). ownEscapes says the tool would
// write escape sequences of its own (bold labels) where colours are on;
// the terminal is then asked to show them whatever GIT_PAGER_IN_USE is. A
// console mode changed for either is put back when the object goes.
class TerminalColour {
public:
  explicit TerminalColour(bool ownEscapes = false);

  // Whether the tool's own escape sequences are wanted and shown.
  bool ownEscapesShown() const { return ownEscapesShown_; }
  // Whether git is to be told that a terminal shows its output.
  bool pagerInUse() const { return pagerInUse_; }

private:
  // Platform part: the terminal's handling of escape sequences, put back as
  // it was when the run ends.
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
  bool ownEscapesShown_ = false;
  bool pagerInUse_ = false;
};

} // namespace oxbrel
