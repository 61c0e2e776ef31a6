// Whether two project entries name the same directory, whatever their text,
// and the paths the look goes through, as the system spells them.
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

// The path made absolute and free of dot segments and of a trailing
// separator, as the system resolves it: POSIX against the current directory,
// as text; Windows by GetFullPathNameW, which knows the "\\?\" and UNC
// forms the C++ library takes for relative ones. Nothing when it cannot be.
std::optional<std::string> absoluteDirectory(const std::string& path);

// The directory an absolute one (absoluteDirectory's) lies in; nothing at a
// root: POSIX "/", Windows "X:\", "\\server\share", "\\?\X:\",
// "\\?\UNC\server\share".
std::optional<std::string> parentDirectory(const std::string& absolute);

// Whether a path stands on its own rather than counting from a directory:
// POSIX a leading "/"; Windows a drive and a separator, or two separators
// ("\\server\share", "\\?\...").
bool isAbsolutePath(const std::string& path);

} // namespace oxbrel
