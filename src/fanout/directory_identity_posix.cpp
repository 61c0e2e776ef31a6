// POSIX: a directory is known by its device and inode numbers.
#include "fanout/directory_identity.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace oxbrel {

std::optional<DirectoryIdentity> directoryIdentity(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
    return std::nullopt;
  return DirectoryIdentity{static_cast<std::uint64_t>(status.st_dev),
                           static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<std::string> absoluteDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::absolute(path, error).lexically_normal();
  if (error)
    return std::nullopt;
  // "a/b/" has an empty last part: the directory is "a/b".
  if (!directory.has_filename() && directory.has_relative_path())
    directory = directory.parent_path();
  return directory.string();
}

std::optional<std::string> parentDirectory(const std::string& absolute) {
  const std::filesystem::path parent = std::filesystem::path(absolute).parent_path();
  if (parent.empty() || parent == absolute)
    return std::nullopt;
  return parent.string();
}

bool isAbsolutePath(const std::string& path) { return path.starts_with('/'); }

} // namespace oxbrel
