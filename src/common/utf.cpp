// UTF-8 decoding and UTF-8 <-> UTF-16 conversion.
#include "common/utf.h"

namespace oxbrel {
namespace {

// Converts text between UTF-8 and UTF-16 in memory, with no state kept between calls. toUtf16
// repeatedly takes one sequence off the front of its input through decodeUtf8, and toUtf8 joins
// surrogate pairs and hands each code point to appendUtf8. Malformed input is replaced and
// conversion goes on, so neither direction reports an error.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

// The lead byte's high bits give the length and each later byte carries six bits: U+20AC becomes
// E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Decoded decodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80)
    return {DecodeStatus::Ok, lead, 1};

  std::size_t length;
  char32_t value;
  // The smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is rejected as
  // overlong.
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {DecodeStatus::Invalid, 0, 1}; // continuation byte or 11111xxx
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (i == text.size())
      return {DecodeStatus::Truncated, 0, i};
    const auto byte = static_cast<unsigned char>(text[i]);
    // The offending byte is left out of the length, so the caller decodes it afresh: in E2 41 the
    // 41 survives as "A".
    if (!isContinuation(byte))
      return {DecodeStatus::Invalid, 0, i};
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return {DecodeStatus::Invalid, 0, length};
  return {DecodeStatus::Ok, value, length};
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Decoded d = decodeUtf8(utf8);
    if (d.status != DecodeStatus::Ok) {
      // One replacement character for the lead byte and the continuation
      // bytes it had gathered before the sequence broke.
      out += static_cast<char16_t>(REPLACEMENT_CHARACTER);
      utf8.remove_prefix(d.length);
      continue;
    }
    if (d.codePoint >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      const char32_t v = d.codePoint - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.codePoint);
    }
    utf8.remove_prefix(d.length);
  }
  return out;
}

std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      // Skips the low surrogate just consumed, which would otherwise be replaced as unpaired.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = REPLACEMENT_CHARACTER;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::string_view trimAsciiSpace(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos)
    return {};
  // The result views the caller's bytes, so they must outlive it.
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

} // namespace oxbrel
