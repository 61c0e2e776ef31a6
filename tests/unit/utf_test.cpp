// UTF-8 decoding and conversion.
#include "common/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace oxbrel {
namespace {

// The sample holds one character of each UTF-8 length, one to four bytes, so 10 bytes become 5
// UTF-16 units, the last two being the surrogate pair for U+1F600. The round trip alone would
// still pass if both conversions were wrong in matching ways, so the second check pins the UTF-16
// form itself.
TEST(Utf, ConvertsRoundTrip) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(toUtf8(toUtf16(text)), text);
  EXPECT_EQ(toUtf16(text), u"a\u00E9\u20AC\U0001F600");
}

TEST(DecodeUtf8, StrictDecoding) {
  using enum DecodeStatus;
  // Literals such as "\xC3" "a" are split because a hex escape takes in every hex digit that
  // follows, and 'a' is one. The NUL row gives a count because a std::string built from a plain
  // "\0" literal would be empty.
  const struct {
    std::string bytes;
    DecodeStatus status;
    char32_t codePoint; // compared only when Ok
    // Checked for failures too: it counts the lead byte and the continuation bytes accepted after
    // it. E2 82 'a' gives 2, leaving 'a' to be decoded next, while the overlong E0 9F BF gives 3
    // because the whole sequence is read before its value is refused.
    std::size_t length;
  } cases[] = {
      // Boundaries of each length.
      {std::string(1, '\0'), Ok, 0x00, 1},
      {"\x7F", Ok, 0x7F, 1},
      {"\xC2\x80", Ok, 0x80, 2},
      {"\xDF\xBF", Ok, 0x7FF, 2},
      {"\xE0\xA0\x80", Ok, 0x800, 3},
      {"\xED\x9F\xBF", Ok, 0xD7FF, 3},
      {"\xEE\x80\x80", Ok, 0xE000, 3},
      {"\xEF\xBF\xBF", Ok, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", Ok, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", Ok, 0x10FFFF, 4},
      // Only the first character is decoded.
      {"ab", Ok, 'a', 1},
      {"\xC3\xA9\xFF", Ok, 0xE9, 2},
      // Stray continuation bytes and lead bytes that begin nothing.
      {"\x80", Invalid, 0, 1},
      {"\xBF\x80", Invalid, 0, 1},
      {"\xF8\x88\x80\x80\x80", Invalid, 0, 1},
      {"\xFC\x84\x80\x80\x80\x80", Invalid, 0, 1},
      {"\xFE", Invalid, 0, 1},
      {"\xFF", Invalid, 0, 1},
      // Overlong forms.
      {"\xC0\x80", Invalid, 0, 2},
      {"\xC1\xBF", Invalid, 0, 2},
      {"\xE0\x9F\xBF", Invalid, 0, 3},
      {"\xF0\x8F\xBF\xBF", Invalid, 0, 4},
      // Surrogates and values above U+10FFFF.
      {"\xED\xA0\x80", Invalid, 0, 3},
      {"\xED\xBF\xBF", Invalid, 0, 3},
      {"\xF4\x90\x80\x80", Invalid, 0, 4},
      {"\xF7\xBF\xBF\xBF", Invalid, 0, 4},
      // A byte that is not a continuation where one was expected.
      {"\xC3" "a", Invalid, 0, 1},
      {"\xE2\x82" "a", Invalid, 0, 2},
      {"\xF0\x9F\x98" "a", Invalid, 0, 3},
      {"\xE2\xC3\xA9", Invalid, 0, 1},
      // The text ends while a continuation byte is still expected.
      {"\xC3", Truncated, 0, 1},
      {"\xE2\x82", Truncated, 0, 2},
      {"\xF0\x9F\x98", Truncated, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Decoded d = decodeUtf8(c.bytes);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.length, c.length);
    if (c.status == Ok) {
      EXPECT_EQ(d.codePoint, c.codePoint);
    }
  }
}

// The number of replacements follows the lengths decodeUtf8 reports: ED A0 80 is one malformed
// sequence of 3 bytes and gives one U+FFFD, while 80 80 is two of 1 byte and gives two.
TEST(ToUtf16, EachMalformedSequenceBecomesOneReplacementCharacter) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\x80\x80", u"\uFFFD\uFFFD"},
      {"\xC0\x80", u"\uFFFD"},
      {"\xED\xA0\x80" "x", u"\uFFFDx"},
      {"\xE2\x82", u"\uFFFD"},
      {"\xE2\x82" "a", u"\uFFFDa"},
      {"\xE9t\xE9", u"\uFFFDt\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD"},
      {"\xF0\x9F\x98\x80\xF0\x9F", u"\U0001F600\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
  }
}

// A high surrogate counts only with a low one right after it. In D83D D83D DE00 the first unit is
// replaced alone and the second still pairs, giving U+1F600. DBFF DFFF is the highest pair:
// 0x10000 + (0x3FF << 10) + 0x3FF = 0x10FFFF.
TEST(ToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {std::u16string(1, 0xD800), replacement},
      {std::u16string(1, 0xDFFF), replacement},
      {std::u16string{u'a', 0xDC00, u'b'}, "a" + replacement + "b"},
      {std::u16string{0xD83D, u'x'}, replacement + "x"},
      {std::u16string{0xDE00, 0xD83D}, replacement + replacement}, // wrong order
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, replacement + "\xF0\x9F\x98\x80"},
      {std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {u"\u00E9\u0800\uFFFF", "\xC3\xA9\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(toUtf8(c.utf16), c.utf8);
  }
}

} // namespace
} // namespace oxbrel
