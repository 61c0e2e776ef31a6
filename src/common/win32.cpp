// Text conversion at the Win32 boundary: wide and narrow text, stream
// handles and consoles, system messages.
#include "common/win32.h"

#include "common/utf.h"

#include <algorithm>
#include <io.h>

namespace oxbrel {

std::wstring widen(std::string_view utf8) {
  const std::u16string wide = toUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view wide) {
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

HANDLE streamHandle(std::FILE* stream) {
  // _get_osfhandle must not see a negative descriptor (it would go to the
  // invalid-parameter handler); -2 is its mark for a stream without a handle.
  const int fd = _fileno(stream);
  const intptr_t handle = fd < 0 ? -1 : _get_osfhandle(fd);
  return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

bool isConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool writeConsole(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
      return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
  return true;
}

std::optional<std::string> systemMessage(unsigned long code, unsigned long languageId) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, languageId, reinterpret_cast<wchar_t*>(&buffer), 0,
                                nullptr);
  if (length == 0)
    return std::nullopt;
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
  LocalFree(buffer);
  return std::string(trimAsciiSpace(toUtf8(text)));
}

} // namespace oxbrel
