// POSIX: a terminal is what isatty says; its width comes from the kernel.
#include "terminal/progress_terminal.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace oxbrel {

std::size_t standardErrorTerminalWidth() {
  if (::isatty(STDERR_FILENO) != 1)
    return 0;
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return 80;
  return size.ws_col;
}

bool writeToTerminal(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool writeStyledToTerminal(std::string_view styled, std::string_view) {
  return writeToTerminal(styled);
}

} // namespace oxbrel
