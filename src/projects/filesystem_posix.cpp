// POSIX: attributes from stat (which follows
// symbolic links, so a link to a project directory counts as one).
#include "projects/filesystem.h"

#include "common/error.h"
#include "common/error_text.h"

#include <cerrno>
#include <sys/stat.h>

namespace oxbrel {

const std::string_view PATH_SEPARATOR = "/";
const bool NAMES_ARE_UNICODE = false;

bool pathExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    throw Error(path + ": " + systemErrorText(errno));
  return S_ISDIR(info.st_mode);
}

FilePtr openForReading(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  // A directory opens for reading here, and only its first read would fail.
  struct stat info;
  if (file && ::fstat(::fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
    file.reset();
    errno = EISDIR;
  }
  return file;
}

std::FILE* binaryStandardInput() { return stdin; }

} // namespace oxbrel
