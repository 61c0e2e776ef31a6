// Win32: the console's input mode (echo, line input, processed input), which
// a program reading keys one by one turns off, on CONIN$: the tool's console
// whatever its standard input is.
#include "terminal/terminal_modes.h"

#include "common/win32.h"

namespace oxbrel {

struct TerminalModes::Saved {
  Handle console;
  DWORD mode = 0;
};

TerminalModes::TerminalModes() {
  Handle console(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD mode = 0;
  if (console.get() == INVALID_HANDLE_VALUE || !GetConsoleMode(console.get(), &mode))
    return;
  saved_ = std::make_unique<Saved>();
  saved_->console = std::move(console);
  saved_->mode = mode;
}

TerminalModes::~TerminalModes() = default;

void TerminalModes::restore() const {
  if (saved_)
    SetConsoleMode(saved_->console.get(), saved_->mode);
}

} // namespace oxbrel
