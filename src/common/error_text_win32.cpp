// Win32: system error codes are GetLastError values, described by FormatMessageW.
#include "common/error_text.h"

#include "common/win32.h"

#include <windows.h>

namespace oxbrel {

std::string systemErrorText(unsigned long code) {
  return systemMessage(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)).value_or("");
}

} // namespace oxbrel
