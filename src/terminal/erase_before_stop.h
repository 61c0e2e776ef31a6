// A line drawn on standard error's terminal is erased before the tool is
// stopped (POSIX: SIGTSTP, the terminal's Ctrl+Z), so the shell's report of
// the stop does not stand under it; the line is drawn again after the
// continuation (TerminalChanges says so).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace oxbrel {

// The erase kept for a stop holds up to this many bytes.
inline constexpr std::size_t STOP_ERASE_SIZE = 4096;

// While it lives, a stop asked of the tool writes the bytes last set (when
// the tool is the terminal's foreground), then stops it as the signal's
// default action would; an inherited ignored SIGTSTP stays ignored. On
// Windows a console has no such stop: it does nothing.
class EraseBeforeStop {
public:
  EraseBeforeStop();
  EraseBeforeStop(const EraseBeforeStop&) = delete;
  EraseBeforeStop& operator=(const EraseBeforeStop&) = delete;
  ~EraseBeforeStop();

  // The bytes that erase what the terminal shows now (empty: nothing shown);
  // up to STOP_ERASE_SIZE of them are kept.
  void set(std::string_view bytes);

  struct State;

private:
  std::unique_ptr<State> state_;
};

} // namespace oxbrel
