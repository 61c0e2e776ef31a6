// POSIX: the temporary file made with O_EXCL; rename replaces atomically;
// symbolic links followed one by one, so a link to a file not there yet
// leads to it too.
#include "record/replacement_file.h"

#include "common/error_text.h"
#include "common/posix.h"

#include <cerrno>
#include <cstdio>
#include <string>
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

namespace {

// As many links as the system itself follows in one path.
constexpr int MOST_LINKS = 40;

} // namespace

std::optional<std::string> followLinks(const std::string& target) {
  std::string path = target;
  for (int followed = 0; followed <= MOST_LINKS; ++followed) {
    struct stat info;
    // What is not there (or cannot be looked at) is written as named: the
    // file's own creation then says what is wrong.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return path;
    std::string contents(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t size = ::readlink(path.c_str(), contents.data(), contents.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= contents.size())
      return path;
    contents.resize(static_cast<std::size_t>(size));
    // A relative link is read from the directory that holds it.
    const std::size_t slash = path.rfind('/');
    if (contents.front() == '/' || slash == std::string::npos)
      path = std::move(contents);
    else
      path = path.substr(0, slash + 1) + contents;
  }
  errno = ELOOP;
  return std::nullopt;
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
