// Win32: the wide path kept in a static buffer for the console control
// handler's thread. The file is open with FILE_SHARE_DELETE, so it can be
// deleted while the main thread still writes it; it goes once the process
// ends and its handle with it.
#include "common/signal_leftover.h"

#include "common/win32.h"

#include <algorithm>
#include <atomic>

namespace oxbrel {
namespace {

struct Leftover {
  // The longest path the wide functions take.
  wchar_t path[32768];
  std::atomic<bool> noted{false};
};
Leftover leftovers[SIGNAL_LEFTOVER_SLOTS];

} // namespace

std::size_t noteSignalLeftover(const std::string& path) {
  const std::wstring wide = widen(path);
  if (wide.size() >= std::size(leftovers[0].path))
    return SIGNAL_LEFTOVER_SLOTS;
  for (std::size_t slot = 0; slot < SIGNAL_LEFTOVER_SLOTS; ++slot) {
    Leftover& leftover = leftovers[slot];
    if (leftover.noted)
      continue;
    std::copy(wide.begin(), wide.end(), leftover.path);
    leftover.path[wide.size()] = L'\0';
    leftover.noted = true;
    return slot;
  }
  return SIGNAL_LEFTOVER_SLOTS;
}

void forgetSignalLeftover(std::size_t slot) {
  if (slot < SIGNAL_LEFTOVER_SLOTS)
    leftovers[slot].noted = false;
}

void removeSignalLeftover() noexcept {
  for (Leftover& leftover : leftovers)
    if (leftover.noted)
      DeleteFileW(leftover.path);
}

} // namespace oxbrel
