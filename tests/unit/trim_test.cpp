// trimEntry: which blanks go at either end, what stays, and the UTF-8 errors.
#include "projects/trim.h"

#include "common/error.h"
#include "common/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxbrel {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  appendUtf8(out, c);
  return out;
}

std::string hex(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// The Unicode White_Space property, written out independently of the code.
std::vector<char32_t> whiteSpace() {
  std::vector<char32_t> set{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,  0x1680,
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0x2000; c <= 0x200A; ++c)
    set.push_back(c);
  return set;
}

TEST(TrimEntry, RemovesEveryWhiteSpaceCharacterAtEitherEndAndKeepsItInside) {
  const std::vector<char32_t> set = whiteSpace();
  ASSERT_EQ(set.size(), 25u);
  for (const char32_t c : set) {
    SCOPED_TRACE(hex(c));
    const std::string w = utf8(c);
    EXPECT_TRUE(isTrimWhitespace(c));
    EXPECT_EQ(trimEntry(w + "dir" + w + "name"), "dir" + w + "name");
    EXPECT_EQ(trimEntry("dir" + w + "name" + w), "dir" + w + "name");
    EXPECT_EQ(trimEntry(w + w + "d" + w + w), "d");
    EXPECT_EQ(trimEntry(w), "");
  }
}

TEST(TrimEntry, KeepsCharactersOutsideTheSet) {
  // Byte-order mark, zero width space, Mongolian vowel separator, NUL, the
  // information separators, and the neighbours of the set's ranges.
  const std::vector<char32_t> outside{0xFEFF, 0x200B, 0x180E, 0x00, 0x1C, 0x1D, 0x1E,  0x1F,
                                      0x08,   0x0E,   0x21,   0x84, 0x86, 0x9F, 0x1FFF, 0x2027,
                                      0x202A, 0x2060, 0x3001, 0x7F};
  for (const char32_t c : outside) {
    SCOPED_TRACE(hex(c));
    const std::string k = utf8(c);
    EXPECT_FALSE(isTrimWhitespace(c));
    EXPECT_EQ(trimEntry(" " + k + "dir" + k + "\t"), k + "dir" + k);
  }
}

TEST(TrimEntry, MixedBlanksAndEmptyLines) {
  const struct {
    std::string line, entry;
  } cases[] = {
      {"", ""},
      {" \t\r\v\f", ""},
      {"\xC2\xA0\xE3\x80\x80 my dir\xE3\x80\x80\t\r", "my dir"},
      {"\xEF\xBB\xBF" "dir\r", "\xEF\xBB\xBF" "dir"}, // a byte-order mark stays
      {"#comment", "#comment"},
      {"a", "a"},
      {"  a  b  ", "a  b"},
      {" b\xC3\xA4" "d\xF0\x9F\x98\x80 ", "b\xC3\xA4" "d\xF0\x9F\x98\x80"}, // well-formed inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(trimEntry(c.line), c.entry);
  }
}

std::string trimFailure(const std::string& line) {
  try {
    const std::string_view kept = trimEntry(line);
    return "no error, kept \"" + std::string(kept) + "\"";
  } catch (const Error& error) {
    return error.what();
  }
}

TEST(TrimEntry, MalformedLeadingSequencesRaiseWithTheirOffset) {
  const std::string invalid = "Invalid UTF-8 sequence (at index ";
  const std::string truncated = "Attempted to decode past the end of a string (at index ";
  const struct {
    std::string line, message;
  } cases[] = {
      {"\x80" "dir", invalid + "0)"},                 // stray continuation byte
      {"\xBF", invalid + "0)"},
      {"\xC0\x80" "dir", invalid + "0)"},             // overlong NUL
      {"\xC1\xBF" "dir", invalid + "0)"},             // overlong two-byte form
      {"\xE0\x80\xA0" "dir", invalid + "0)"},         // overlong space
      {"\xF0\x8F\xBF\xBF" "dir", invalid + "0)"},     // overlong four-byte form
      {"\xED\xA0\x80" "dir", invalid + "0)"},         // surrogate U+D800
      {"\xED\xBF\xBF" "dir", invalid + "0)"},         // surrogate U+DFFF
      {"\xF4\x90\x80\x80" "dir", invalid + "0)"},     // above U+10FFFF
      {"\xF5\x80\x80\x80" "dir", invalid + "0)"},
      {"\xF8\x88\x80\x80\x80" "dir", invalid + "0)"}, // five-byte lead
      {"\xFE" "dir", invalid + "0)"},
      {"\xFF" "dir", invalid + "0)"},
      {"\xE9t\xE9", invalid + "0)"},                  // Latin-1 text
      {"\xE9 ", invalid + "0)"},
      {"\xE2\x80" "a", invalid + "0)"},               // continuation cut short
      {"\xF0\x9F\x98" "a", invalid + "0)"},
      {"\xE9", truncated + "0)"},
      {"\xC3", truncated + "0)"},
      {"\xE3\x80", truncated + "0)"},
      {"\xF0\x9F\x98", truncated + "0)"},
      // The offset counts the blanks removed before the bad sequence.
      {"  \xE9t", invalid + "2)"},
      {"\t\xE3\x80\x80\xFF", invalid + "4)"},
      {"\xC2\x85\x80", invalid + "2)"},
      {"\xC2\xA0\xC2\xA0\xC3", truncated + "4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(trimFailure(c.line), c.message);
  }
}

TEST(TrimEntry, TrailingEndWithoutLeadByteRaisesWithoutIndex) {
  for (const std::string line : {"abc\xA0", "a\x80\x80", "a b\xBF", "a\x85\x20\xA0"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(trimFailure(line), "Invalid UTF-8 sequence");
  }
}

// Past the leading end the trim keeps a malformed sequence as it is; the
// strict check of the kept entry (for systems that name files by Unicode
// text, where "b\xE4d" and "b\xE9d" would both name "b\uFFFDd") raises for
// it, with its offset in the line.
TEST(RequireUtf8Entry, MalformedSequenceInsideOrAtTheEndRaisesWithItsOffset) {
  const std::string invalid = "Invalid UTF-8 sequence (at index ";
  const std::string truncated = "Attempted to decode past the end of a string (at index ";
  const struct {
    std::string line, kept, message;
  } cases[] = {
      {"b\xE4" "d", "b\xE4" "d", invalid + "1)"}, // Latin-1 inside a name
      {"b\xE9" "d", "b\xE9" "d", invalid + "1)"},
      {" a\xFF\xC0\x80 b ", "a\xFF\xC0\x80 b", invalid + "2)"},
      {"ok\xC3\xA4\x80" "d", "ok\xC3\xA4\x80" "d", invalid + "4)"}, // after a good character
      {"a\xED\xA0\x80", "a\xED\xA0\x80", invalid + "1)"},  // a surrogate at the end
      {"a\xE0\x80\xA0", "a\xE0\x80\xA0", invalid + "1)"},  // overlong form of a space
      {" a\xE0\x80\xA0", "a\xE0\x80\xA0", invalid + "2)"},
      {"a \xC0\xA0", "a \xC0\xA0", invalid + "2)"},
      {"a\xC2\x85\x85", "a\xC2\x85\x85", invalid + "3)"}, // a next line, one byte too many
      {"x\xC3 a\xA0", "x\xC3 a\xA0", invalid + "1)"},      // the lead search passes ASCII
      // A sequence cut short by a trimmed blank is invalid, not truncated.
      {"a\xE3\x80 ", "a\xE3\x80", invalid + "1)"},
      {"a\xE3\x80\xE3\x80\x80", "a\xE3\x80", invalid + "1)"},
      // Only the line's end makes it truncated.
      {"a\xC3", "a\xC3", truncated + "1)"},
      {"a\xE3\x80", "a\xE3\x80", truncated + "1)"},
      {"dir\xF0\x9F\x98", "dir\xF0\x9F\x98", truncated + "3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string_view kept = trimEntry(c.line);
    EXPECT_EQ(kept, c.kept);
    try {
      requireUtf8Entry(c.line, kept);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(RequireUtf8Entry, WellFormedEntriesPass) {
  for (const std::string line : {"", "  ", "dir", " b\xC3\xA4" "d\xF0\x9F\x98\x80 ", "\xE3\x80\x80x"}) {
    SCOPED_TRACE(line);
    EXPECT_NO_THROW(requireUtf8Entry(line, trimEntry(line)));
  }
}

} // namespace
} // namespace oxbrel
