// How many columns of a terminal text takes: a wide character (CJK, most
// emoji) takes two, a combining mark none, everything else one.
#pragma once

#include <cstddef>
#include <string_view>

namespace oxbrel {

// The columns of one character. A table of Unicode's wide and zero-width
// ranges, of our own: the C library's wcwidth depends on the locale and
// does not exist everywhere.
std::size_t characterColumns(char32_t character);

// The columns of UTF-8 text; each malformed sequence takes one, as the
// replacement character a terminal shows for it.
std::size_t screenColumns(std::string_view utf8);

// The longest start of the text that takes at most columns, never cutting
// a character in two; marks that take no column stay with the character
// before them.
std::string_view leadingColumns(std::string_view utf8, std::size_t columns);

} // namespace oxbrel
