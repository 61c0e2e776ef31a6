// Writing the tool's report and the captured output to standard output.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace oxbrel {

// Standard output's buffer size when it is not an interactive console.
inline constexpr std::size_t STDOUT_BUFFER_SIZE = 16384;

// Sets up standard output: line by line on a console, otherwise fully
// buffered in a buffer of STDOUT_BUFFER_SIZE bytes. Call once, before
// anything is written.
void prepareStandardOutput();

// Writes each piece's bytes exactly as they are, then one newline; on a
// console the whole line reaches it before this returns. A write that does
// not go out whole, the newline's included, raises
// "Enforcement failed (<error text>)".
void writeLine(std::initializer_list<std::string_view> pieces);
inline void writeLine(std::string_view text) { writeLine({text}); }
// As writeLine without the newline (on a console the pieces reach it before
// this returns): a part of a line too long to be held in memory whole, or
// a streamed run's bytes as they come.
void writePieces(std::initializer_list<std::string_view> pieces);

// Sends what writeLine has buffered to the system now; a failure (or a
// stream already in error) raises as writeLine's does. Once it returns,
// every line written before it is out, so a caller knows exactly which
// lines a later failure can have lost.
void pushStandardOutput();

// As pushStandardOutput, raising nothing: for what must follow the lines on
// a screen they share, or go before the tool ends by a signal. A failure is
// left for flushStandardOutput to report, as before the call.
void pushStandardOutputQuietly() noexcept;

// Flushes standard output. Returns the failure's text when the flush fails
// or when the stream failed earlier without writeLine raising for it, and
// nothing when every byte went out or the loss was already reported.
std::optional<std::string> flushStandardOutput();

// True when standard output is an interactive terminal or console.
bool standardOutputIsConsole();

// Writes text to standard error, as readably as the platform allows.
void writeError(std::string_view text);

// Platform part, for output.cpp: writes the pieces and a newline to the
// console that standard output is, all of it before returning. Returns the
// failure's text when a write fails.
std::optional<std::string> writeConsoleLine(std::initializer_list<std::string_view> pieces);
// The same without the newline.
std::optional<std::string> writeConsolePieces(std::initializer_list<std::string_view> pieces);

} // namespace oxbrel
