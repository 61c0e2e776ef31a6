// Text conversion at the Win32 boundary.
#include "common/win32.h"

#include "common/utf.h"

namespace oxbrel {

std::wstring widen(std::string_view utf8) {
  const std::u16string wide = toUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view wide) {
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

} // namespace oxbrel
