// POSIX: attributes from stat (which follows
// symbolic links, so a link to a project directory counts as one).
#include "projects/filesystem.h"

#include "common/error.h"
#include "common/error_text.h"

#include <cerrno>
#include <sys/stat.h>

namespace oxbrel {

const std::string_view PATH_SEPARATOR = "/";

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

FilePtr openForReading(const std::string& path) { return FilePtr(std::fopen(path.c_str(), "rb")); }

} // namespace oxbrel
