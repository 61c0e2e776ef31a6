// Trimming Unicode white space off both ends of a project list line.
#include "projects/trim.h"

#include "common/error.h"
#include "common/utf.h"

#include <string>

namespace oxbrel {
namespace {

[[noreturn]] void throwMalformed(DecodeStatus status, std::size_t index) {
  const std::string where = " (at index " + std::to_string(index) + ")";
  throw Error(status == DecodeStatus::Truncated
                  ? "Attempted to decode past the end of a string" + where
                  : "Invalid UTF-8 sequence" + where);
}

} // namespace

bool isTrimWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trimEntry(std::string_view line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    const Decoded d = decodeUtf8(rest);
    if (d.status != DecodeStatus::Ok)
      throwMalformed(d.status, line.size() - rest.size());
    if (!isTrimWhitespace(d.codePoint))
      break;
    rest.remove_prefix(d.length);
  }

  while (!rest.empty()) {
    std::size_t start = rest.size() - 1;
    if (static_cast<unsigned char>(rest[start]) >= 0x80) {
      while ((static_cast<unsigned char>(rest[start]) & 0xC0) != 0xC0) {
        if (start == 0)
          throw Error("Invalid UTF-8 sequence");
        --start;
      }
    }
    const std::string_view last = rest.substr(start);
    const Decoded d = decodeUtf8(last);
    // A malformed tail counts as a character outside the set: it stays.
    if (d.status != DecodeStatus::Ok || d.length != last.size() || !isTrimWhitespace(d.codePoint))
      break;
    rest.remove_suffix(last.size());
  }

  return rest;
}

void requireUtf8Entry(std::string_view line, std::string_view entry) {
  // Decoding runs on the line, not the entry, so a sequence cut short by a
  // trimmed blank is invalid, and only one cut short by the line's end is
  // truncated.
  const std::size_t begin = static_cast<std::size_t>(entry.data() - line.data());
  for (std::size_t at = begin; at < begin + entry.size();) {
    const Decoded d = decodeUtf8(line.substr(at));
    if (d.status != DecodeStatus::Ok)
      throwMalformed(d.status, at);
    at += d.length;
  }
}

} // namespace oxbrel
