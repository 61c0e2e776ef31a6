// POSIX: a terminal is what isatty says; its width comes from the kernel.
#include "terminal/progress_terminal.h"

#include "common/posix.h"

#include <cerrno>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxbrel {
namespace {

// Written by the signal handlers and by take(), and shared by every TerminalChanges object; a
// handler may set a flag between any two steps of the normal code, hence the type.
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

void onResize(int) { resized = 1; }
void onContinue(int) { continued = 1; }

} // namespace

std::size_t standardErrorTerminalWidth() {
  if (::isatty(STDERR_FILENO) != 1)
    return 0;
  winsize size{};
  // A terminal whose size was never set reports 0 columns without an error; passed on, that 0
  // would read as no terminal at all.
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
    // A write may take only part: of 10 bytes with 4 written, the next round sends the last 6.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool writeStyledToTerminal(std::string_view styled, std::string_view) {
  return writeToTerminal(styled);
}

bool terminalTakesEscapes() { return true; }

bool standardOutputToReader() {
  struct stat status;
  return ::fstat(STDOUT_FILENO, &status) == 0 &&
         (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

bool terminalInForeground() {
  const pid_t foreground = ::tcgetpgrp(STDERR_FILENO);
  // -1 means there is no foreground group to compare with, as when standard error is not the
  // controlling terminal; that counts as foreground.
  return foreground == -1 || foreground == ::getpgrp();
}

struct TerminalChanges::State {
  SignalHandlerScope resize;
  SignalHandlerScope resume;
};

TerminalChanges::TerminalChanges() : state_(std::make_unique<State>()) {
  // Cleared before the handlers go in, so that a signal arriving right after is kept.
  resized = 0;
  continued = 0;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // Blocking calls go on: the change is looked at when the line is next due.
  action.sa_flags = SA_RESTART;
  action.sa_handler = onResize;
  state_->resize = SignalHandlerScope::tryInstall(SIGWINCH, action);
  action.sa_handler = onContinue;
  state_->resume = SignalHandlerScope::tryInstall(SIGCONT, action);
}

TerminalChanges::~TerminalChanges() = default;

TerminalChange TerminalChanges::take() {
  TerminalChange change = TerminalChange::None;
  if (resized) {
    resized = 0;
    change = TerminalChange::Resized;
  }
  // Tested last so that it wins: after both signals one call returns Continued and clears both
  // flags, so the resize is not reported later.
  if (continued) {
    continued = 0;
    change = TerminalChange::Continued;
  }
  return change;
}

} // namespace oxbrel
