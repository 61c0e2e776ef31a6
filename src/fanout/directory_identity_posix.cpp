// POSIX: a directory is known by its device and inode numbers.
#include "fanout/directory_identity.h"

#include <sys/stat.h>

namespace oxbrel {

std::optional<DirectoryIdentity> directoryIdentity(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
    return std::nullopt;
  return DirectoryIdentity{static_cast<std::uint64_t>(status.st_dev),
                           static_cast<std::uint64_t>(status.st_ino)};
}

} // namespace oxbrel
