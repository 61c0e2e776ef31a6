// Portable part of standard output handling.
#include "common/output.h"

#include "common/error.h"
#include "common/error_text.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace oxbrel {
namespace {
bool flushEachLine = false;
}

void prepareStandardOutput() {
  const bool console = standardOutputIsConsole();
  // The Windows C runtime treats _IOLBF as full buffering, so the line
  // flushing on a console is done by writeLine itself on every platform.
  std::setvbuf(stdout, nullptr, _IOFBF, STDOUT_BUFFER_SIZE);
  flushEachLine = console;
}

void writeLine(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size())
      throw Error("Enforcement failed (" + runtimeErrorText(errno) + ")");
  }
  // A failing newline shows up in the next write or in the final flush.
  std::fputc('\n', stdout);
  if (flushEachLine)
    std::fflush(stdout);
}

} // namespace oxbrel
