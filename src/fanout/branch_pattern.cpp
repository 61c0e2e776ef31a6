// Branch patterns, matched by the tool itself on every platform.
#include "fanout/branch_pattern.h"

#include <optional>

namespace oxbrel {
namespace {

// The ASCII classes alone, as git's own character table has them: branch
// names are bytes, and a locale would make one pattern mean different
// things on different machines. Nothing for a name that is no class.
std::optional<bool> inClass(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  const bool print = c >= ' ' && c < 0x7f;
  if (name == "alnum")
    return upper || lower || digit;
  if (name == "alpha")
    return upper || lower;
  if (name == "blank")
    return c == ' ' || c == '\t';
  if (name == "cntrl")
    return c < ' ' || c == 0x7f;
  if (name == "digit")
    return digit;
  if (name == "graph")
    return print && !space;
  if (name == "lower")
    return lower;
  if (name == "print")
    return print;
  if (name == "punct")
    return print && !space && !upper && !lower && !digit;
  if (name == "space")
    return space;
  if (name == "upper")
    return upper;
  if (name == "xdigit")
    return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return std::nullopt;
}

enum class SetMatch { Yes, No, Malformed };

// The set that opens at pattern[at] ("["): whether c is in it, and where
// the pattern goes on after it.
SetMatch matchSet(std::string_view pattern, std::size_t& at, unsigned char c) {
  std::size_t p = at + 1;
  bool negated = false;
  if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
    negated = true;
    ++p;
  }
  bool found = false;
  bool first = true;
  for (;;) {
    if (p >= pattern.size())
      return SetMatch::Malformed;
    unsigned char low = static_cast<unsigned char>(pattern[p]);
    if (low == ']' && !first)
      break;
    first = false;
    // "[:name:]" up to the first "]"; without a ":" before it, the "[" is
    // itself.
    if (low == '[' && p + 1 < pattern.size() && pattern[p + 1] == ':') {
      const std::size_t close = pattern.find(']', p + 2);
      if (close == std::string_view::npos)
        return SetMatch::Malformed;
      if (close > p + 2 && pattern[close - 1] == ':') {
        const std::optional<bool> member =
            inClass(pattern.substr(p + 2, close - p - 3), c);
        if (!member)
          return SetMatch::Malformed;
        found = found || *member;
        p = close + 1;
        continue;
      }
    }
    if (low == '\\') {
      if (++p >= pattern.size())
        return SetMatch::Malformed;
      low = static_cast<unsigned char>(pattern[p]);
    }
    ++p;
    unsigned char high = low;
    // A "-" before the closing "]" is itself.
    if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
      p += 1;
      if (pattern[p] == '\\' && ++p >= pattern.size())
        return SetMatch::Malformed;
      high = static_cast<unsigned char>(pattern[p]);
      ++p;
    }
    // The range's first byte is in the set also when the range is empty
    // ("c-a"), as git has it.
    found = found || c == low || (c >= low && c <= high);
  }
  at = p + 1;
  return found != negated ? SetMatch::Yes : SetMatch::No;
}

} // namespace

bool branchPatternMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where to go on after the last "*" when what follows it fails: that star
  // then takes one byte more.
  std::optional<std::size_t> starPattern;
  std::size_t starName = 0;
  while (n < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[n]);
    bool matched = false;
    if (p < pattern.size()) {
      switch (pattern[p]) {
      case '*':
        while (p < pattern.size() && pattern[p] == '*')
          ++p;
        starPattern = p;
        starName = n;
        continue;
      case '?':
        matched = true;
        ++p;
        break;
      case '[': {
        std::size_t after = p;
        const SetMatch set = matchSet(pattern, after, c);
        if (set == SetMatch::Malformed)
          return false;
        if (set == SetMatch::Yes) {
          matched = true;
          p = after;
        }
        break;
      }
      case '\\':
        if (p + 1 < pattern.size() && static_cast<unsigned char>(pattern[p + 1]) == c) {
          matched = true;
          p += 2;
        }
        break;
      default:
        if (static_cast<unsigned char>(pattern[p]) == c) {
          matched = true;
          ++p;
        }
        break;
      }
    }
    if (matched) {
      ++n;
      continue;
    }
    if (!starPattern)
      return false;
    p = *starPattern;
    n = ++starName;
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

} // namespace oxbrel
