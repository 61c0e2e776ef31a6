// The progress line of concurrent runs on a terminal standard error:
// "[finished/total] waiting for <project>", redrawn at most every
// PROGRESS_INTERVAL, in screen columns, never wrapping, and only where and
// while the drawing rule lets the tool draw.
#pragma once

#include "terminal/erase_before_stop.h"
#include "terminal/progress_terminal.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oxbrel {

// The progress line is redrawn at most this often.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};

// The line's text, cut to fit in width - 1 screen columns (a wide character
// takes two, a combining mark none) so it never wraps.
std::string progressText(std::size_t finished, std::size_t total, std::string_view project,
                         std::size_t width);

// One status line on a terminal standard error; nothing anywhere else, nor
// while standard output is a pipe or a socket. Erased with the terminal's
// clear to the end of the line, which takes what the terminal itself echoed
// after it (a ^C) too; on a terminal without it, with spaces. Erased before
// a stop too.
class ProgressLine {
public:
  // lastWords hears the bytes that would erase the line as shown (empty
  // when nothing is shown), for an end too sudden for the destructor.
  explicit ProgressLine(std::function<void(std::string_view)> lastWords);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Whatever way the run ends, the line does not stay behind.
  ~ProgressLine() { erase(); }

  bool active() const { return width_ > 0; }

  // Whether a redraw may come now; the text is worth making only then.
  bool due() const {
    return active() && std::chrono::steady_clock::now() - drawn_ >= PROGRESS_INTERVAL;
  }

  // Draws the line when it is due and differs from what the screen shows.
  void show(std::size_t finished, std::size_t total, std::string_view project);

  void erase();

private:
  // What erases a line of these columns on a terminal of this width.
  std::string eraseBytes(std::size_t columns, std::size_t width) const;
  void forget();
  // Tells the ends too sudden for erase() how to erase what is shown.
  void tell(std::string_view erasing);
  void put(const std::string& bytes, const std::string& text, std::size_t columns,
           std::size_t width);

  std::function<void(std::string_view)> lastWords_;
  std::size_t width_;
  bool clearsToLineEnd_ = false;
  std::optional<TerminalChanges> changes_;
  std::optional<EraseBeforeStop> beforeStop_;
  std::string shown_;
  std::size_t shownColumns_ = 0;
  std::chrono::steady_clock::time_point drawn_{};
};

} // namespace oxbrel
