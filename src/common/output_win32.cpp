// Win32: a console gets wide text, so UTF-8 lines and messages read right
// whatever its code page; a redirected stream gets the UTF-8 bytes.
#include "common/output.h"

#include "common/error_text.h"
#include "common/win32.h"

#include <algorithm>
#include <cstdio>

namespace oxbrel {
namespace {

// UTF-16 units gathered per WriteConsoleW call; older consoles refuse
// calls much larger than this.
constexpr std::size_t CONSOLE_CHUNK = 8192;

// The text as the console shows it: UTF-16, each LF after a CR.
std::wstring consoleText(std::string_view utf8) {
  std::wstring text;
  for (wchar_t c : widen(utf8)) {
    if (c == L'\n')
      text += L'\r';
    text += c;
  }
  return text;
}

// Gathers a line's wide text and writes it in as few calls as the chunk
// size allows: a short line in one call, so it appears at once.
class ConsoleLine {
public:
  explicit ConsoleLine(HANDLE handle) : handle_(handle) {}

  // Converts UTF-8 in slices cut between characters, so that no character
  // is split into two replacement characters.
  bool add(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t size = std::min(bytes.size(), CONSOLE_CHUNK);
      for (int back = 0; back < 3 && size > 1 && size < bytes.size() &&
                         (static_cast<unsigned char>(bytes[size]) & 0xC0) == 0x80;
           ++back)
        --size;
      pending_ += consoleText(bytes.substr(0, size));
      bytes.remove_prefix(size);
      if (pending_.size() >= CONSOLE_CHUNK && !flush())
        return false;
    }
    return true;
  }

  bool flush() {
    const bool written = writeConsole(handle_, pending_);
    pending_.clear();
    return written;
  }

private:
  HANDLE handle_;
  std::wstring pending_;
};

} // namespace

bool standardOutputIsConsole() {
  return isConsole(streamHandle(stdout));
}

namespace {

// The pieces, then the newline when asked, all of it out before returning.
std::optional<std::string> putOnConsole(std::initializer_list<std::string_view> pieces,
                                        bool newline) {
  ConsoleLine line(streamHandle(stdout));
  for (std::string_view piece : pieces)
    if (!line.add(piece))
      return systemErrorText(GetLastError());
  if ((newline && !line.add("\n")) || !line.flush())
    return systemErrorText(GetLastError());
  return std::nullopt;
}

} // namespace

std::optional<std::string> writeConsoleLine(std::initializer_list<std::string_view> pieces) {
  return putOnConsole(pieces, true);
}

std::optional<std::string> writeConsolePieces(std::initializer_list<std::string_view> pieces) {
  return putOnConsole(pieces, false);
}

void writeError(std::string_view text) {
  HANDLE handle = streamHandle(stderr);
  if (isConsole(handle)) {
    // Nowhere is left to report a console that refuses the report.
    writeConsole(handle, consoleText(text));
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace oxbrel
