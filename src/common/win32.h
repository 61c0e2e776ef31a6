// Helpers shared by the Win32 implementation files only.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace oxbrel {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are UTF-16");

// UTF-8 text as the system's wide text; malformed UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);

// The system's wide text as UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view wide);

// The handle behind a C runtime stream, or INVALID_HANDLE_VALUE when the
// stream has none (a process started without a console or standard handles).
HANDLE streamHandle(std::FILE* stream);

// True when the handle is a console (it has a console mode).
bool isConsole(HANDLE handle);

// Writes all of text to a console, however many calls that takes; false
// (GetLastError set) when the console refuses.
bool writeConsole(HANDLE console, std::wstring_view text);

// FormatMessageW's text for a code in the given language, trimmed, or nothing
// when the system has no message for it.
std::optional<std::string> systemMessage(unsigned long code, unsigned long languageId);

// Owns one kernel handle; closes it when it goes out of scope.
class Handle {
public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }

  HANDLE get() const { return handle_; }
  HANDLE* out() {
    reset();
    return &handle_;
  }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
    handle_ = handle;
  }

private:
  HANDLE handle_ = nullptr;
};

} // namespace oxbrel
