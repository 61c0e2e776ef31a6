// POSIX: terminals are detected with isatty and take the line's bytes
// through the stream, flushed at its end; standard error takes raw bytes.
#include "common/output.h"

#include "common/error_text.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace oxbrel {

bool standardOutputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

namespace {

// The pieces, then the newline when asked, all of it out before returning.
std::optional<std::string> putOnConsole(std::initializer_list<std::string_view> pieces,
                                        bool newline) {
  errno = 0;
  for (std::string_view piece : pieces)
    if (!piece.empty() && std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size())
      return runtimeErrorText(errno);
  if ((newline && std::fwrite("\n", 1, 1, stdout) != 1) || std::fflush(stdout) != 0)
    return runtimeErrorText(errno);
  return std::nullopt;
}

} // namespace

std::optional<std::string> writeConsoleLine(std::initializer_list<std::string_view> pieces) {
  return putOnConsole(pieces, true);
}

std::optional<std::string> writeConsolePieces(std::initializer_list<std::string_view> pieces) {
  return putOnConsole(pieces, false);
}

void writeError(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

} // namespace oxbrel
