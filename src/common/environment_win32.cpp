// Win32: the wide-character environment, read as UTF-8.
#include "common/environment.h"

#include "common/error.h"
#include "common/win32.h"

#include <vector>

namespace oxbrel {

std::optional<std::string> lookupEnvironmentVariable(const std::string& name) {
  const std::wstring wideName = widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      const DWORD code = GetLastError();
      if (code == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
      if (code == ERROR_SUCCESS)
        return std::string(); // set, and empty
      const std::optional<std::string> text = systemMessage(code, 0);
      throw Error(text ? *text + " (error " + std::to_string(code) + ")"
                       : "Error " + std::to_string(code));
    }
    if (length < buffer.size())
      return narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(length); // too small: length is the size needed, NUL included
  }
}

} // namespace oxbrel
