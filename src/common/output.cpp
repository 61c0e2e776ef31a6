// Portable part of standard output handling.
#include "common/output.h"

#include "common/error.h"
#include "common/error_text.h"

#include <cerrno>
#include <cstdio>

namespace oxbrel {
namespace {

// The stream's own buffer: glibc ignores the size given with a null buffer.
// Static, since the C runtime may still flush it after main has returned.
char standardOutputBuffer[STDOUT_BUFFER_SIZE];

bool onConsole = false;
// A failed write raises, and the failure report says so; the final flush
// then only reports what nothing else has.
bool failureRaised = false;

[[noreturn]] void fail(std::string text) {
  failureRaised = true;
  throw enforcementFailure(text);
}

void put(std::string_view bytes) {
  // An empty view may hold no pointer at all, which fwrite must not get.
  if (bytes.empty())
    return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    fail(runtimeErrorText(errno));
}

} // namespace

void prepareStandardOutput() {
  onConsole = standardOutputIsConsole();
  // On a console writeLine writes each line out itself (the Windows C
  // runtime would treat _IOLBF as full buffering anyway).
  std::setvbuf(stdout, standardOutputBuffer, _IOFBF, sizeof standardOutputBuffer);
}

void writeLine(std::initializer_list<std::string_view> pieces) {
  if (onConsole) {
    if (std::optional<std::string> failure = writeConsoleLine(pieces))
      fail(std::move(*failure));
    return;
  }
  for (std::string_view piece : pieces)
    put(piece);
  // A block of its own, not fputc: some C runtimes flush the stream at
  // every newline character put on its own, whatever the buffering.
  put("\n");
}

void writePieces(std::initializer_list<std::string_view> pieces) {
  if (onConsole) {
    if (std::optional<std::string> failure = writeConsolePieces(pieces))
      fail(std::move(*failure));
    return;
  }
  for (std::string_view piece : pieces)
    put(piece);
}

void pushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0)
    fail(runtimeErrorText(errno));
  // A write that failed without raising lost bytes this flush never saw.
  if (std::ferror(stdout))
    fail(runtimeErrorText(EIO));
}

void pushStandardOutputQuietly() noexcept { std::fflush(stdout); }

std::optional<std::string> flushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0)
    return runtimeErrorText(errno);
  // A stream in error whose failure was never reported lost bytes even when
  // this flush had nothing left to fail on.
  if (std::ferror(stdout) && !failureRaised)
    return runtimeErrorText(EIO);
  return std::nullopt;
}

} // namespace oxbrel
