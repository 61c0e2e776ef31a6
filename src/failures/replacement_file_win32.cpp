// Win32: the temporary file made with _O_EXCL; MoveFileExW replaces the
// target in one step.
#include "failures/replacement_file.h"

#include "common/error_text.h"
#include "common/win32.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace oxbrel {

// Does the file system steps of replacing a file through a temporary one, widening each path for
// the wide-character call it goes to. Creation reports failure as null with errno set and renaming
// as error text, while removal drops its result.
std::FILE* createNewFile(const std::string& path) {
  const int descriptor =
      _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
             _S_IREAD | _S_IWRITE);
  if (descriptor < 0)
    return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    // Closing and unlinking can both overwrite errno, so the error of _fdopen is kept across them.
    // The close comes first because Windows refuses to delete a file the runtime still holds open.
    const int error = errno;
    _close(descriptor);
    _wunlink(widen(path).c_str());
    errno = error;
  }
  return file;
}

bool namesDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would call a missing
  // path a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::string> renameOver(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return systemErrorText(GetLastError());
  return std::nullopt;
}

void removeFile(const std::string& path) { DeleteFileW(widen(path).c_str()); }

unsigned long currentProcessId() { return GetCurrentProcessId(); }

} // namespace oxbrel
