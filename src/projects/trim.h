// Trimming Unicode white space off both ends of a project list line.
#pragma once

#include <string_view>

namespace oxbrel {

// The Unicode White_Space property: the 25 code points removed by trimEntry.
bool isTrimWhitespace(char32_t c);

// The line without leading and trailing white space. The leading end is
// decoded strictly and raises "Invalid UTF-8 sequence (at index N)" or
// "Attempted to decode past the end of a string (at index N)", N being the
// byte offset of the bad sequence in the line. At the trailing end a last byte
// that no lead byte precedes raises "Invalid UTF-8 sequence". What is kept is
// then decoded strictly too: a malformed sequence anywhere in it raises the
// leading end's messages, with its offset in the line.
std::string_view trimEntry(std::string_view line);

} // namespace oxbrel
