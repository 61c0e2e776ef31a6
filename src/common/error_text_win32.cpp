// Win32: system error codes are GetLastError values, described by FormatMessageW.
#include "common/error_text.h"

#include "common/utf.h"
#include "common/win32.h"

#include <windows.h>

namespace oxbrel {

std::string systemErrorText(unsigned long code) {
  return systemMessage(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)).value_or("");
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
