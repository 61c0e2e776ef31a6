// POSIX: the temporary file made with O_EXCL; rename replaces atomically.
#include "failures/replacement_file.h"

#include "common/error_text.h"
#include "common/posix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxbrel {

std::FILE* createNewFile(const std::string& path) {
  // The mode the umask leaves, as for any file the user's tools make.
  const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (opened < 0)
    return nullptr;
  // A tool started without standard output would write its blocks here.
  const int descriptor = aboveStandardStreams(opened);
  if (descriptor < 0) {
    const int error = errno;
    ::unlink(path.c_str());
    errno = error;
    return nullptr;
  }
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(descriptor);
    ::unlink(path.c_str());
    errno = error;
  }
  return file;
}

bool namesDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> renameOver(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return runtimeErrorText(errno);
  return std::nullopt;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

} // namespace oxbrel
