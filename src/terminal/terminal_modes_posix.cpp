// POSIX: tcgetattr and tcsetattr on the controlling terminal (/dev/tty),
// whichever of the tool's streams it is, or none of them.
#include "terminal/terminal_modes.h"

#include "common/posix.h"

#include <csignal>
#include <fcntl.h>
#include <termios.h>

namespace oxbrel {

struct TerminalModes::Saved {
  Descriptor terminal;
  termios modes{};
};

TerminalModes::TerminalModes() {
  Descriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  termios modes{};
  if (terminal.get() < 0 || ::tcgetattr(terminal.get(), &modes) != 0)
    return;
  saved_ = std::make_unique<Saved>();
  saved_->terminal = std::move(terminal);
  saved_->modes = modes;
}

TerminalModes::~TerminalModes() = default;

void TerminalModes::restore() const {
  if (!saved_ || ::tcgetpgrp(saved_->terminal.get()) != ::getpgrp())
    return;
  // The tool may be put in the background meanwhile: the change would stop
  // it then (SIGTTOU) instead of failing.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  ::tcsetattr(saved_->terminal.get(), TCSANOW, &saved_->modes);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace oxbrel
