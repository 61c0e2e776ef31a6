// Win32: the held output's file, made with CREATE_NEW in the temporary
// folder and deleted on close, shared with nobody.
#include "common/held_output.h"

#include "common/error_text.h"
#include "common/win32.h"

#include <algorithm>
#include <atomic>

namespace oxbrel {

struct HeldOutputFile::Native {
  std::string folder;
  Handle file;
};

namespace {

// The user's temporary folder (TMP, TEMP, USERPROFILE, the Windows folder,
// as the system picks it), with its final backslash.
std::wstring temporaryFolder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0)
      throw HeldOutputFailure(heldOutputFailure("the temporary folder", GetLastError()));
    if (length < folder.size()) {
      folder.resize(length);
      return folder;
    }
    folder.resize(length + 1);
  }
}

[[noreturn]] void fail(const std::string& folder, DWORD code) {
  throw HeldOutputFailure(heldOutputFailure(folder, code));
}

// Names tried until one is free; another tool's file may have any name.
constexpr int MOST_NAMES_TRIED = 100;

std::atomic<unsigned long> namesMade{0};

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// The largest single transfer asked of the system.
constexpr std::size_t MOST_AT_ONCE = std::size_t{1} << 30;

} // namespace

HeldOutputFile::HeldOutputFile(const std::string& folder)
    : native_(std::make_unique<Native>()) {
  std::wstring directory = folder.empty() ? temporaryFolder() : widen(folder);
  if (directory.back() != L'\\' && directory.back() != L'/')
    directory += L'\\';
  native_->folder = narrow(directory.substr(0, directory.size() - 1));
  for (int tried = 0;; ++tried) {
    const std::wstring path = directory + L"oxbrel-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(namesMade.fetch_add(1)) + L".tmp";
    // Not inherited: no child ever gets it.
    native_->file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr));
    if (native_->file.get() != INVALID_HANDLE_VALUE)
      return;
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ||
        tried + 1 == MOST_NAMES_TRIED)
      fail(native_->folder, error);
  }
}

HeldOutputFile::HeldOutputFile(HeldOutputFile&&) noexcept = default;
HeldOutputFile& HeldOutputFile::operator=(HeldOutputFile&&) noexcept = default;
HeldOutputFile::~HeldOutputFile() = default;

void HeldOutputFile::write(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    OVERLAPPED position = at(offset);
    DWORD put = 0;
    if (!WriteFile(native_->file.get(), bytes.data(),
                   static_cast<DWORD>(std::min(bytes.size(), MOST_AT_ONCE)), &put, &position))
      fail(native_->folder, GetLastError());
    if (put == 0)
      fail(native_->folder, ERROR_DISK_FULL);
    bytes.remove_prefix(put);
    offset += put;
  }
}

void HeldOutputFile::read(std::uint64_t offset, char* destination, std::size_t size) const {
  while (size > 0) {
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    if (!ReadFile(native_->file.get(), destination,
                  static_cast<DWORD>(std::min(size, MOST_AT_ONCE)), &got, &position))
      fail(native_->folder, GetLastError());
    // Shorter than what was written to it: nothing else has it open.
    if (got == 0)
      fail(native_->folder, ERROR_HANDLE_EOF);
    destination += got;
    size -= got;
    offset += got;
  }
}

} // namespace oxbrel
