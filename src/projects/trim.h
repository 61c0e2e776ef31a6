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
// that no lead byte precedes raises "Invalid UTF-8 sequence"; a malformed
// sequence found there is kept as it is. Bytes between the first and the last
// kept character are not looked at.
std::string_view trimEntry(std::string_view line);

// Decodes entry, trimEntry's result for line, strictly: a malformed sequence
// anywhere in it raises the leading end's messages, with its offset in the
// line. For systems that name files by Unicode text, where such an entry
// would name another directory than the one listed.
void requireUtf8Entry(std::string_view line, std::string_view entry);

} // namespace oxbrel
