// Win32: a directory is known by its volume's serial number and its file
// index, read through a handle opened for no access at all.
#include "fanout/directory_identity.h"

#include "common/win32.h"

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

} // namespace oxbrel
