// The progress line: what it shows, and how a redraw leaves no stale
// columns behind.
#include "terminal/progress_line.h"

#include "terminal/drawing_rule.h"
#include "terminal/screen_columns.h"

#include <algorithm>

namespace oxbrel {
namespace {

// A line of more columns than the width less one would wrap.
std::size_t usable(std::size_t width) { return width > 1 ? width - 1 : 0; }

constexpr std::string_view CLEAR_TO_LINE_END = "\x1b[K";

} // namespace

std::string progressText(std::size_t finished, std::size_t total, std::string_view project,
                         std::size_t width) {
  std::string text = "[";
  text += std::to_string(finished);
  text += '/';
  text += std::to_string(total);
  text += "] waiting for ";
  text += project;
  return std::string(leadingColumns(text, width > 1 ? width - 1 : 0));
}


ProgressLine::ProgressLine(std::function<void(std::string_view)> lastWords)
    : lastWords_(std::move(lastWords)),
      width_(standardErrorDrawable() ? standardErrorTerminalWidth() : 0) {
  if (!active())
    return;
  clearsToLineEnd_ = clearsToLineEnd();
  changes_.emplace();
  beforeStop_.emplace();
}

void ProgressLine::show(std::size_t finished, std::size_t total, std::string_view project) {
  if (!due())
    return;
  const TerminalChange change = changes_->take();
  // Stopped and continued: the shell wrote over the line meanwhile.
  if (change == TerminalChange::Continued)
    forget();
  if (!mayDrawOnStandardError())
    return;
  const std::size_t width = standardErrorTerminalWidth();
  const std::string text = progressText(finished, total, project, width);
  if (text == shown_ && change == TerminalChange::None)
    return;
  std::string line(1, '\r');
  line += text;
  const std::size_t columns = screenColumns(text);
  if (clearsToLineEnd_) {
    line += CLEAR_TO_LINE_END;
    put(line, text, columns, width);
    drawn_ = std::chrono::steady_clock::now();
    return;
  }
  // A terminal narrowed under the line keeps its first width columns of
  // it; filling the last one wraps only at the next character, and "\r"
  // comes first.
  const std::size_t stale =
      std::min(shownColumns_, change == TerminalChange::Resized ? width : usable(width));
  if (columns < stale) {
    line.append(stale - columns, ' ');
    line += '\r';
    line += text;
  }
  put(line, text, columns, width);
  drawn_ = std::chrono::steady_clock::now();
}

void ProgressLine::erase() {
  if (shown_.empty())
    return;
  // A background job leaves the screen alone; what it showed is gone by
  // the time it is in front again.
  if (mayDrawOnStandardError())
    put(eraseBytes(shownColumns_, standardErrorTerminalWidth()), "", 0, 0);
  forget();
}

std::string ProgressLine::eraseBytes(std::size_t columns, std::size_t width) const {
  std::string bytes(1, '\r');
  if (clearsToLineEnd_)
    return bytes += CLEAR_TO_LINE_END;
  bytes.append(std::min(columns, usable(width)), ' ');
  bytes += '\r';
  return bytes;
}

void ProgressLine::forget() {
  shown_.clear();
  shownColumns_ = 0;
  tell("");
}

void ProgressLine::tell(std::string_view erasing) {
  lastWords_(erasing);
  beforeStop_->set(erasing);
}

void ProgressLine::put(const std::string& bytes, const std::string& text, std::size_t columns,
                       std::size_t width) {
  // A stop or a second interrupt may come the moment a line is out: it
  // finds the erasing of the old line or the new one, whichever shows.
  if (!text.empty())
    tell(eraseBytes(std::max(columns, shownColumns_), width));
  if (writeToTerminal(bytes)) {
    shown_ = text;
    shownColumns_ = columns;
    tell(text.empty() ? std::string() : eraseBytes(columns, width));
  } else {
    // A terminal gone away takes nothing more; the runs go on.
    width_ = 0;
    forget();
  }
}

} // namespace oxbrel
