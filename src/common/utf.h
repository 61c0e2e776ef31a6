// UTF-8 decoding and UTF-8 <-> UTF-16 conversion, independent of the platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oxbrel {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

enum class DecodeStatus { Ok, Invalid, Truncated };

struct Decoded {
  DecodeStatus status;
  char32_t codePoint; // valid only when status is Ok
  // Bytes of the sequence: consumed when Ok; otherwise the lead byte and the
  // continuation bytes that followed it before decoding failed (at least 1).
  std::size_t length;
};

// Strictly decodes the character that starts at text[0] (text must not be
// empty). Rejects stray continuation bytes, overlong forms, surrogates, values
// above U+10FFFF and lead bytes 0xF8..0xFF; Truncated means the text ended
// while a continuation byte was still expected.
Decoded decodeUtf8(std::string_view text);

// Each malformed sequence (as decodeUtf8 delimits it) becomes one U+FFFD.
std::u16string toUtf16(std::string_view utf8);

// Appends the UTF-8 form of a code point (one outside the surrogates).
void appendUtf8(std::string& out, char32_t c);

// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// Drops ASCII white space at both ends.
std::string_view trimAsciiSpace(std::string_view text);

} // namespace oxbrel
