// Win32 part of the test fixtures.
#include "support/test_support.h"

#include "common/win32.h"

#include <vector>

namespace oxbrel::test {

// Converts UTF-8 names and values for the wide environment calls and rewrites absolute Unix paths
// as drive paths.
std::optional<std::string> getEnvironment(const std::string& name) {
  const std::wstring wideName = widen(name);
  // A size of 0 alone does not say why, so an error left by an earlier call must not be taken for
  // this one's.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0)
    return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                    : std::optional<std::string>("");
  // The first size counts the terminating null, the second length does not: "abc" gives 4, then 3.
  std::vector<wchar_t> buffer(size);
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), size);
  return narrow(std::wstring_view(buffer.data(), length));
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
}

std::string hostPath(const std::string& buildPath) {
  // Wine maps the Unix root to drive Z:.
  if (!buildPath.empty() && buildPath.front() == '/') {
    // "/tmp/a" becomes "Z:\tmp\a".
    std::string path = "Z:" + buildPath;
    for (char& c : path)
      if (c == '/')
        c = '\\';
    return path;
  }
  return buildPath;
}

} // namespace oxbrel::test
