// The modes of the tool's terminal (console), kept across a run that may end
// by force: a git ended at its limit while an editor or a password prompt
// had set the terminal raw would leave it so, and the tool, which ended it,
// puts the modes back as a shell does for a job ended by a signal.
#pragma once

#include <memory>

namespace oxbrel {

class TerminalModes {
public:
  // Saves the modes, when there is a terminal to save them of (POSIX: the
  // controlling terminal; Windows: the console's input); else nothing.
  TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  ~TerminalModes();

  // Puts the saved modes back (POSIX: only while the tool is the terminal's
  // foreground, so a job in front of it keeps the modes it set); failures
  // are left unsaid: the terminal is as it was, or as the run left it.
  void restore() const;

  struct Saved;

private:
  std::unique_ptr<Saved> saved_;
};

} // namespace oxbrel
