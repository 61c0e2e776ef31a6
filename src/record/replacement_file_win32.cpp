// Win32: the temporary file made with CREATE_NEW, shared for deletion so a
// console control handler can remove it while it is open; MoveFileExW
// replaces the target in one step, tried again for a while when another
// program holds the target open. A symbolic link (a reparse point) is
// followed by the system to its final path.
#include "record/replacement_file.h"

#include "common/error_text.h"
#include "common/win32.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <algorithm>
#include <vector>

namespace oxbrel {
namespace {

// An editor, a viewer or a virus scanner holding the target lets go within
// moments as a rule; a target that stays held fails after about 1.5 s.
constexpr DWORD FIRST_PAUSE_MILLISECONDS = 10;
constexpr DWORD LAST_PAUSE_MILLISECONDS = 250;
constexpr DWORD HELD_FOR_MILLISECONDS = 1500;

// The C runtime's number for a failed creation, as its own open would set
// it (the report words it, and EEXIST asks for another name).
int runtimeErrorNumber(DWORD error) {
  switch (error) {
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
    return EACCES;
  case ERROR_DIRECTORY:
    return ENOTDIR;
  case ERROR_FILENAME_EXCED_RANGE:
    return ENAMETOOLONG;
  case ERROR_INVALID_NAME:
    return EINVAL;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_TOO_MANY_OPEN_FILES:
    return EMFILE;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return ENOMEM;
  default:
    return EIO;
  }
}

bool heldByAnother(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

} // namespace

std::FILE* createNewFile(const std::string& path) {
  const HANDLE created =
      CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    errno = runtimeErrorNumber(GetLastError());
    return nullptr;
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(created), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    const int error = errno;
    CloseHandle(created);
    DeleteFileW(widen(path).c_str());
    errno = error;
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    _close(descriptor);
    DeleteFileW(widen(path).c_str());
    errno = error;
  }
  return file;
}

std::optional<std::string> followLinks(const std::string& target) {
  const std::wstring wide = widen(target);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // A plain file, or nothing there: written as named.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return target;
  // Opened through the link, for the name of what it leads to; a link that
  // leads nowhere is replaced as a file would be.
  const Handle file(CreateFileW(wide.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE)
    return target;
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD size = GetFinalPathNameByHandleW(file.get(), name.data(),
                                                 static_cast<DWORD>(name.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0)
      return target;
    if (size < name.size())
      return narrow(std::wstring_view(name.data(), size));
    name.resize(size);
  }
}

bool namesDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::string> renameOver(const std::string& from, const std::string& to) {
  const std::wstring source = widen(from);
  const std::wstring destination = widen(to);
  const ULONGLONG start = GetTickCount64();
  DWORD pause = FIRST_PAUSE_MILLISECONDS;
  for (;;) {
    if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING))
      return std::nullopt;
    const DWORD error = GetLastError();
    if (!heldByAnother(error) || GetTickCount64() - start >= HELD_FOR_MILLISECONDS)
      return systemErrorText(error);
    Sleep(pause);
    pause = std::min(pause * 2, LAST_PAUSE_MILLISECONDS);
  }
}

void removeFile(const std::string& path) { DeleteFileW(widen(path).c_str()); }

unsigned long currentProcessId() { return GetCurrentProcessId(); }

} // namespace oxbrel
