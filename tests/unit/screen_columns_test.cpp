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
