// Win32: a directory is known by its volume's serial number and its file
// index, read through a handle opened for no access at all.
#include "fanout/directory_identity.h"

#include "common/win32.h"

#include <string_view>

namespace oxbrel {

std::optional<DirectoryIdentity> directoryIdentity(const std::string& path) {
  // Backup semantics is what lets CreateFileW open a directory.
  Handle directory(CreateFileW(widen(path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (directory.get() == INVALID_HANDLE_VALUE)
    return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(directory.get(), &information))
    return std::nullopt;
  return DirectoryIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The end of the part after "\\" (or "\\?\UNC\") that names the server,
// and of the one after it naming the share.
std::size_t afterParts(const std::string& path, std::size_t from, int parts) {
  std::size_t at = from;
  for (int part = 0; part < parts; ++part) {
    while (at < path.size() && !isSeparator(path[at]))
      ++at;
    if (part + 1 < parts && at < path.size())
      ++at;
  }
  return at;
}

// How much of an absolute path is its root, separator included where the
// root has one of its own ("X:\"): nothing above it can be looked at.
std::size_t rootLength(const std::string& path) {
  const auto hasDrive = [&](std::size_t at) {
    return path.size() >= at + 2 && path[at + 1] == ':' &&
           ((path[at] >= 'A' && path[at] <= 'Z') || (path[at] >= 'a' && path[at] <= 'z'));
  };
  const std::string_view text(path);
  if (text.starts_with("\\\\?\\") || text.starts_with("\\\\.\\")) {
    if (hasDrive(4))
      return path.size() > 6 && isSeparator(path[6]) ? 7 : 6;
    if (text.substr(4).starts_with("UNC\\"))
      return afterParts(path, 8, 2);
    // A device or volume name: the whole first part.
    return afterParts(path, 4, 1);
  }
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
    return afterParts(path, 2, 2);
  if (hasDrive(0))
    return path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
  return 0;
}

} // namespace

std::optional<std::string> absoluteDirectory(const std::string& path) {
  const std::wstring wide = widen(path);
  // Too small a buffer gets the size it needs, NUL included, and the call is
  // made again with that.
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()),
                                          full.data(), nullptr);
    if (length == 0)
      return std::nullopt;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  std::string absolute = narrow(full);
  while (absolute.size() > rootLength(absolute) && isSeparator(absolute.back()))
    absolute.pop_back();
  return absolute;
}

std::optional<std::string> parentDirectory(const std::string& absolute) {
  const std::size_t root = rootLength(absolute);
  if (root == 0 || absolute.size() <= root)
    return std::nullopt;
  std::size_t end = absolute.size();
  while (end > root && !isSeparator(absolute[end - 1]))
    --end;
  // The separator before the last part goes too, unless it is the root's.
  while (end > root && isSeparator(absolute[end - 1]))
    --end;
  return absolute.substr(0, end);
}

bool isAbsolutePath(const std::string& path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
    return true;
  return path.size() >= 3 && path[1] == ':' && isSeparator(path[2]);
}

} // namespace oxbrel
