// Win32: wide-character environment and attribute queries; paths arrive as
// UTF-8 and go to the system as UTF-16.
#include "projects/filesystem.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/win32.h"

#include <cstdio>
#include <vector>

namespace oxbrel {

const std::string_view PATH_SEPARATOR = "\\";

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

bool pathExists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    throw Error(path + ": " + systemErrorText(GetLastError()));
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FilePtr openForReading(const std::string& path) {
  return FilePtr(_wfopen(widen(path).c_str(), L"rb"));
}

} // namespace oxbrel
