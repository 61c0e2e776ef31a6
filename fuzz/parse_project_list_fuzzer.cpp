// Fuzzes parseProjectList and trimEntry on arbitrary bytes against a model of
// the list format written here from its rules, not from the code under test.
#include "common/error.h"
#include "projects/filesystem.h"
#include "projects/project_list.h"
#include "projects/trim.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "oracle: %s: [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The Unicode White_Space property.
constexpr std::array<char32_t, 25> WHITE_SPACE = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool isWhiteSpace(char32_t c) {
  return std::find(WHITE_SPACE.begin(), WHITE_SPACE.end(), c) != WHITE_SPACE.end();
}

enum class Outcome { Ok, Malformed, Truncated };

struct Character {
  Outcome outcome;
  char32_t value;
};

// The strict decoding rule: the count of leading one bits of the first byte
// says how many bytes the character has (0 means one ASCII byte; 1 or more
// than 4 is malformed); each byte after the first must be 10xxxxxx; running
// out of bytes while one is still due is "truncated"; the assembled value
// must need exactly that many bytes, must not be a surrogate and must not
// exceed U+10FFFF.
Character decodeStrict(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  const int ones = std::countl_one(first);
  if (ones == 0)
    return {Outcome::Ok, first};
  if (ones == 1 || ones > 4)
    return {Outcome::Malformed, 0};
  char32_t value = first & (0x7F >> ones);
  for (int i = 1; i < ones; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size())
      return {Outcome::Truncated, 0};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (next >> 6 != 2)
      return {Outcome::Malformed, 0};
    value = value << 6 | (next & 0x3F);
  }
  const int shortest = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
  if (shortest != ones || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
    return {Outcome::Malformed, 0};
  return {Outcome::Ok, value};
}

// The length of a well-formed character, from its first byte.
std::size_t byteCount(char first) {
  return static_cast<std::size_t>(std::max(1, std::countl_one(static_cast<unsigned char>(first))));
}

struct Trimmed {
  std::size_t begin = 0; // offsets into the line
  std::size_t end = 0;
  std::optional<std::string> error;
};

// The trimming rule. Leading end: decode strictly, drop white space, stop at
// the first other character; a malformed character there is an error naming
// its byte offset. Trailing end: the last character starts at the nearest
// byte of the form 11xxxxxx at or before the last byte (or is that byte, when
// it is ASCII); no such byte is an error; a tail that does not decode as
// exactly one character stops the trimming and is kept as it is.
Trimmed modelTrim(std::string_view line) {
  Trimmed t;
  t.end = line.size();
  while (t.begin < t.end) {
    const Character c = decodeStrict(line.substr(t.begin));
    if (c.outcome != Outcome::Ok) {
      const std::string where = " (at index " + std::to_string(t.begin) + ")";
      t.error = (c.outcome == Outcome::Truncated ? "Attempted to decode past the end of a string"
                                                 : "Invalid UTF-8 sequence") +
                where;
      return t;
    }
    if (!isWhiteSpace(c.value))
      break;
    t.begin += byteCount(line[t.begin]);
  }
  while (t.begin < t.end) {
    std::size_t start = t.end - 1;
    if (static_cast<unsigned char>(line[start]) >= 0x80) {
      std::optional<std::size_t> lead;
      for (std::size_t i = t.end; i-- > t.begin;)
        if (static_cast<unsigned char>(line[i]) >= 0xC0) {
          lead = i;
          break;
        }
      if (!lead) {
        t.error = "Invalid UTF-8 sequence";
        return t;
      }
      start = *lead;
    }
    const std::string_view tail = line.substr(start, t.end - start);
    const Character c = decodeStrict(tail);
    if (c.outcome != Outcome::Ok || byteCount(tail[0]) != tail.size() || !isWhiteSpace(c.value))
      break;
    t.end = start;
  }
  return t;
}

// Where names are Unicode text, what is kept must decode strictly from its
// first byte to its last, each character read from the line (so the line's
// end, not the entry's, is what makes one truncated); the first bad one is
// an error naming its offset, as at the leading end.
std::optional<std::string> modelStrict(std::string_view line, const Trimmed& t) {
  for (std::size_t at = t.begin; at < t.end; at += byteCount(line[at])) {
    const Character c = decodeStrict(line.substr(at));
    if (c.outcome != Outcome::Ok)
      return (c.outcome == Outcome::Truncated ? "Attempted to decode past the end of a string"
                                              : "Invalid UTF-8 sequence") +
             (" (at index " + std::to_string(at) + ")");
  }
  return std::nullopt;
}

struct Parsed {
  std::vector<std::string> entries;
  std::optional<std::string> error;
};

// Lines end at line feeds only; a final line feed starts no further line.
std::vector<std::string_view> splitLines(std::string_view contents) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < contents.size(); ++i)
    if (contents[i] == '\n') {
      lines.push_back(contents.substr(start, i - start));
      start = i + 1;
    }
  if (start < contents.size())
    lines.push_back(contents.substr(start));
  return lines;
}

Parsed modelParse(std::string_view contents) {
  Parsed parsed;
  for (const std::string_view line : splitLines(contents)) {
    Trimmed t = modelTrim(line);
    if (!t.error && oxbrel::NAMES_ARE_UNICODE)
      t.error = modelStrict(line, t);
    if (t.error) {
      parsed.error = t.error;
      parsed.entries.clear();
      return parsed;
    }
    if (t.end > t.begin)
      parsed.entries.emplace_back(line.substr(t.begin, t.end - t.begin));
  }
  return parsed;
}

bool isKnownError(const std::string& message) {
  for (const std::string_view prefix :
       {"Invalid UTF-8 sequence", "Attempted to decode past the end of a string"}) {
    if (message == prefix)
      return true;
    const std::string opening = std::string(prefix) + " (at index ";
    if (message.size() > opening.size() + 1 && message.starts_with(opening) &&
        message.back() == ')') {
      const std::string_view number(message.data() + opening.size(),
                                    message.size() - opening.size() - 1);
      if (number.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    }
  }
  return false;
}

// requireUtf8Entry on an entry trimEntry kept, matching the model.
void checkStrict(std::string_view line, std::string_view entry,
                 const std::optional<std::string>& expected) {
  try {
    oxbrel::requireUtf8Entry(line, entry);
    if (expected)
      fail("requireUtf8Entry accepted an entry the model rejects", *expected);
  } catch (const oxbrel::Error& error) {
    if (!expected)
      fail("requireUtf8Entry rejected an entry the model accepts", error.what());
    if (*expected != error.what())
      fail("requireUtf8Entry raised another message than the model", error.what());
  }
}

// trimEntry on one line: an exact sub-range of it, matching the model.
void checkTrim(std::string_view line) {
  const Trimmed expected = modelTrim(line);
  try {
    const std::string_view got = oxbrel::trimEntry(line);
    if (expected.error)
      fail("trimEntry accepted a line the model rejects", *expected.error);
    if (!got.empty() && (got.data() < line.data() || got.data() + got.size() > line.data() + line.size()))
      fail("trimEntry result is not a sub-range of its line", got);
    const std::size_t begin = got.empty() ? expected.begin : static_cast<std::size_t>(got.data() - line.data());
    if (got.size() != expected.end - expected.begin || (!got.empty() && begin != expected.begin))
      fail("trimEntry kept other bytes than the model", got);
    checkStrict(line, got, modelStrict(line, expected));
  } catch (const oxbrel::Error& error) {
    if (!isKnownError(error.what()))
      fail("trimEntry raised an unexpected message", error.what());
    if (!expected.error)
      fail("trimEntry rejected a line the model accepts", error.what());
    if (*expected.error != error.what())
      fail("trimEntry raised another message than the model", error.what());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);

  // The whole input as one line (line feeds are white space to the trim).
  checkTrim(contents);
  for (const std::string_view line : splitLines(contents))
    checkTrim(line);

  const Parsed expected = modelParse(contents);
  try {
    const oxbrel::ProjectList entries = oxbrel::parseProjectList(contents);
    if (expected.error)
      fail("parseProjectList accepted input the model rejects", *expected.error);
    for (const std::string& entry : entries)
      if (entry.empty() || entry.find('\n') != std::string::npos)
        fail("entry is empty or holds a line feed", entry);
    if (entries != expected.entries)
      fail("parseProjectList entries differ from the model");
  } catch (const oxbrel::Error& error) {
    if (!isKnownError(error.what()))
      fail("parseProjectList raised an unexpected message", error.what());
    if (!expected.error)
      fail("parseProjectList rejected input the model accepts", error.what());
    if (*expected.error != error.what())
      fail("parseProjectList raised another message than the model", error.what());
  }
  return 0;
}
