// Whether two project entries name the same directory, whatever their text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace oxbrel {

// The file system's identity of a directory: device and inode on POSIX,
// volume serial number and file index on Windows.
struct DirectoryIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

// Nothing when the directory cannot be looked at (the start will fail then).
std::optional<DirectoryIdentity> directoryIdentity(const std::string& path);

} // namespace oxbrel
