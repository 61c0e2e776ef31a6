// Fuzzes branchPatternMatches against a model written here from the rules
// of git branch --list patterns: a plain recursion that tries every split a
// "*" may take, where the tool's matcher backtracks to its last star only.
// The input is a pattern, a NUL, then a name; readProjectState gets the
// whole input too, which must never fail whatever git writes.
#include "fanout/branch_pattern.h"
#include "fanout/project_state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// Whether c is in the named class; nothing for no class.
std::optional<bool> classHolds(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  const bool print = c >= 0x20 && c <= 0x7e;
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c <= 0x1f || c == 0x7f;
  if (name == "digit") return digit;
  if (name == "graph") return print && !space;
  if (name == "lower") return lower;
  if (name == "print") return print;
  if (name == "punct") return print && !space && !upper && !lower && !digit;
  if (name == "space") return space;
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return std::nullopt;
}

enum class Verdict { Match, NoMatch, Abort };

// The set at pattern[0] == '[' against c: its verdict, and its length.
Verdict matchSet(std::string_view pattern, unsigned char c, std::size_t& length) {
  std::size_t i = 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool matched = false;
  // The byte before, which a "-" makes a range's start; none after a range
  // or a class.
  std::optional<unsigned char> previous;
  bool first = true;
  while (true) {
    if (i >= pattern.size())
      return Verdict::Abort;
    unsigned char p = static_cast<unsigned char>(pattern[i]);
    if (p == ']' && !first)
      break;
    first = false;
    if (p == '\\') {
      if (++i >= pattern.size())
        return Verdict::Abort;
      p = static_cast<unsigned char>(pattern[i]);
      matched = matched || p == c;
      previous = p;
    } else if (p == '-' && previous && i + 1 < pattern.size() && pattern[i + 1] != ']') {
      unsigned char high = static_cast<unsigned char>(pattern[++i]);
      if (high == '\\') {
        if (++i >= pattern.size())
          return Verdict::Abort;
        high = static_cast<unsigned char>(pattern[i]);
      }
      matched = matched || (c >= *previous && c <= high);
      previous.reset();
    } else if (p == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      std::size_t end = i + 2;
      while (end < pattern.size() && pattern[end] != ']')
        ++end;
      if (end >= pattern.size())
        return Verdict::Abort;
      if (end == i + 2 || pattern[end - 1] != ':') {
        matched = matched || c == '[';
        previous = '[';
      } else {
        const std::optional<bool> holds = classHolds(pattern.substr(i + 2, end - i - 3), c);
        if (!holds)
          return Verdict::Abort;
        matched = matched || *holds;
        previous.reset();
        i = end;
      }
    } else {
      matched = matched || p == c;
      previous = p;
    }
    ++i;
  }
  length = i + 1;
  return matched != negated ? Verdict::Match : Verdict::NoMatch;
}

Verdict model(std::string_view pattern, std::string_view name) {
  if (pattern.empty())
    return name.empty() ? Verdict::Match : Verdict::NoMatch;
  const char p = pattern[0];
  if (p == '*') {
    // Stars in a row are one star.
    const std::string_view after = pattern.substr(pattern.find_first_not_of('*') == std::string_view::npos
                                                      ? pattern.size()
                                                      : pattern.find_first_not_of('*'));
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      const Verdict rest = model(after, name.substr(skip));
      if (rest != Verdict::NoMatch)
        return rest;
    }
    return Verdict::NoMatch;
  }
  if (name.empty())
    return p == '[' ? Verdict::Abort : Verdict::NoMatch;
  const unsigned char c = static_cast<unsigned char>(name[0]);
  std::size_t length = 1;
  Verdict here;
  if (p == '?') {
    here = Verdict::Match;
  } else if (p == '\\') {
    length = 2;
    here = pattern.size() > 1 && static_cast<unsigned char>(pattern[1]) == c ? Verdict::Match
                                                                             : Verdict::NoMatch;
  } else if (p == '[') {
    here = matchSet(pattern, c, length);
  } else {
    here = static_cast<unsigned char>(p) == c ? Verdict::Match : Verdict::NoMatch;
  }
  if (here != Verdict::Match)
    return here;
  return model(pattern.substr(length), name.substr(1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)oxbrel::readProjectState(input);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos)
    return 0;
  const std::string_view pattern = input.substr(0, split);
  const std::string_view name = input.substr(split + 1);
  // The model tries every split: keep its work small.
  if (pattern.size() > 16 || name.size() > 24)
    return 0;
  const bool expected = model(pattern, name) == Verdict::Match;
  if (oxbrel::branchPatternMatches(pattern, name) != expected) {
    std::fprintf(stderr, "pattern [%.*s] name [%.*s]: the model says %s\n",
                 static_cast<int>(pattern.size()), pattern.data(),
                 static_cast<int>(name.size()), name.data(), expected ? "match" : "no match");
    std::abort();
  }
  return 0;
}
