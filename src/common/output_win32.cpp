// Win32: a console gets wide text, so UTF-8 messages read right whatever its
// code page; a redirected stream gets the UTF-8 bytes.
#include "common/output.h"
#include "common/win32.h"

#include <cstdio>

namespace oxbrel {
namespace {

bool isConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

} // namespace

bool standardOutputIsConsole() {
  return isConsole(streamHandle(stdout));
}

void writeError(std::string_view text) {
  HANDLE handle = streamHandle(stderr);
  if (isConsole(handle)) {
    std::wstring wide = widen(text);
    std::wstring crlf;
    for (wchar_t c : wide) {
      if (c == L'\n')
        crlf += L'\r';
      crlf += c;
    }
    DWORD written;
    WriteConsoleW(handle, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace oxbrel
