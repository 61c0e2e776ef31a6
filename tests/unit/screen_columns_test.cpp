// The columns text takes on a terminal.
#include "terminal/screen_columns.h"

#include <gtest/gtest.h>

#include <string>

namespace oxbrel {
namespace {

struct ColumnsCase {
  const char* name;
  std::string text;
  std::size_t columns;
};

class ScreenColumns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(ScreenColumns, CountsWhatTheTerminalShows) {
  EXPECT_EQ(screenColumns(GetParam().text), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScreenColumns,
    ::testing::Values(ColumnsCase{"Ascii", "alpha", 5},
                      // Two-byte letters take one column each.
                      ColumnsCase{"Latin", "caf\xc3\xa9", 4},
                      // A combining accent takes none.
                      ColumnsCase{"Combining", "cafe\xcc\x81", 4},
                      // CJK ideographs, Hangul and fullwidth forms take two.
                      ColumnsCase{"Ideographs", "\xe6\x95\xb0\xe6\x8d\xae", 4},
                      ColumnsCase{"Hangul", "\xed\x94\x84\xeb\xa1\x9c", 4},
                      ColumnsCase{"Fullwidth", "\xef\xbc\xa1", 2},
                      ColumnsCase{"Emoji", "\xf0\x9f\x98\x80", 2},
                      // A malformed byte shows as one replacement character.
                      ColumnsCase{"Malformed", "a\xff" "b", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Each range's first and last code point, and the neighbours just outside:
// an off-by-one at either end of a range shows here.
TEST(CharacterColumns, RangeEdgesAndTheirNeighbours) {
  const struct {
    char32_t character;
    std::size_t columns;
  } cases[] = {
      // Combining diacritical marks.
      {0x02FF, 1}, {0x0300, 0}, {0x036F, 0}, {0x0370, 1},
      // Hangul leading consonants; the vowels after them combine.
      {0x10FF, 1}, {0x1100, 2}, {0x115F, 2}, {0x1160, 0},
      // Hiragana to the CJK compatibility block, without the circled numbers
      // on black squares, which are ambiguous and take one.
      {0x303F, 1}, {0x3040, 1}, {0x3041, 2}, {0x3247, 2}, {0x3248, 1}, {0x324F, 1},
      {0x3250, 2}, {0x33FF, 2},
      // CJK ideographs: extension A, then the unified block.
      {0x3400, 2}, {0x4DBF, 2}, {0x4DC0, 1}, {0x4DFF, 1}, {0x4E00, 2}, {0x9FFF, 2},
      {0xA000, 2}, {0xA4CF, 2}, {0xA4D0, 1},
      // Hangul syllables.
      {0xABFF, 1}, {0xAC00, 2}, {0xD7A3, 2}, {0xD7A4, 1},
      // Tangut and its supplement.
      {0x16FFF, 1}, {0x17000, 2}, {0x18D08, 2}, {0x18D09, 1},
      // Chinese folk religion symbols, then pictographs.
      {0x1F25F, 1}, {0x1F260, 2}, {0x1F265, 2}, {0x1F266, 1},
      {0x1F2FF, 1}, {0x1F300, 2}, {0x1F320, 2}, {0x1F321, 1},
      // Supplementary and tertiary ideographic planes.
      {0x1FFFF, 1}, {0x20000, 2}, {0x2FFFD, 2}, {0x2FFFE, 1}, {0x2FFFF, 1},
      {0x30000, 2}, {0x3FFFD, 2}, {0x3FFFE, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << std::uppercase
                                      << static_cast<unsigned>(c.character));
    EXPECT_EQ(characterColumns(c.character), c.columns);
  }
}

TEST(LeadingColumns, NeverCutsACharacter) {
  const std::string wide = "ab\xe6\x95\xb0\xe6\x8d\xae";
  EXPECT_EQ(leadingColumns(wide, 3), "ab");
  EXPECT_EQ(leadingColumns(wide, 4), "ab\xe6\x95\xb0");
  EXPECT_EQ(leadingColumns(wide, 10), wide);
  EXPECT_EQ(leadingColumns(wide, 0), "");
  // The accent stays with its letter.
  EXPECT_EQ(leadingColumns("cafe\xcc\x81s", 4), "cafe\xcc\x81");
}

} // namespace
} // namespace oxbrel
