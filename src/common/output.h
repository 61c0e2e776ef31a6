// Writing the tool's report and the captured output to standard output.
#pragma once

#include <initializer_list>
#include <string_view>

namespace oxbrel {

// Standard output's buffer size when it is not an interactive console.
inline constexpr std::size_t STDOUT_BUFFER_SIZE = 16384;

// Sets up standard output's buffering: line by line on a console, otherwise
// fully buffered. Call once, before anything is written.
void prepareStandardOutput();

// Writes each piece's bytes exactly as they are, then one newline. A piece
// that does not go out whole raises "Enforcement failed (<errno text>)".
void writeLine(std::initializer_list<std::string_view> pieces);
inline void writeLine(std::string_view text) { writeLine({text}); }

// True when standard output is an interactive terminal or console.
bool standardOutputIsConsole();

// Writes text to standard error, as readably as the platform allows.
void writeError(std::string_view text);

} // namespace oxbrel
