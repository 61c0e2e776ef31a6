// Text conversion at the Win32 boundary.
#include "common/win32.h"

#include "common/utf.h"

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

} // namespace oxbrel
