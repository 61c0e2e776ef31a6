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

// The longest path the wide functions take.
wchar_t leftoverPath[32768];
std::atomic<bool> leftoverNoted{false};

} // namespace

void noteSignalLeftover(const std::string& path) {
  leftoverNoted = false;
  const std::wstring wide = widen(path);
  if (wide.size() >= std::size(leftoverPath))
    return;
  std::copy(wide.begin(), wide.end(), leftoverPath);
  leftoverPath[wide.size()] = L'\0';
  leftoverNoted = true;
}

void forgetSignalLeftover() { leftoverNoted = false; }

void removeSignalLeftover() noexcept {
  if (leftoverNoted)
    DeleteFileW(leftoverPath);
}

} // namespace oxbrel
