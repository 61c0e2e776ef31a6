// Win32: where CreateProcessW would look for a program without an
// application name, less the current directory and relative PATH entries.
#include "process/program_search.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/win32.h"

#include <string>
#include <vector>

namespace oxbrel {
namespace {

std::wstring systemDirectory(UINT(WINAPI* query)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH];
  const UINT length = query(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::wstring executableDirectory() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool isAbsolute(const std::wstring& dir) {
  return (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
         (dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') &&
          (dir[1] == L'\\' || dir[1] == L'/'));
}

} // namespace

// Without an application name CreateProcessW tries the current directory
// before PATH, so a git.exe planted in a repository would run instead of git.
std::filesystem::path findProgram(std::string_view program) {
  const std::wstring name = widen(program) + L".exe";
  std::vector<std::wstring> dirs{executableDirectory(), systemDirectory(GetSystemDirectoryW),
                                 systemDirectory(GetWindowsDirectoryW)};

  std::wstring path(32767, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos)
      end = path.size();
    std::wstring dir = path.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    // A relative entry would resolve against the current directory again.
    if (isAbsolute(dir))
      dirs.push_back(dir);
    start = end + 1;
  }

  for (const std::wstring& dir : dirs) {
    if (dir.empty())
      continue;
    const bool separated = dir.back() == L'\\' || dir.back() == L'/';
    const std::wstring candidate = dir + (separated ? L"" : L"\\") + name;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return candidate;
  }
  throw spawnFailure(ERROR_FILE_NOT_FOUND);
}

} // namespace oxbrel
