// The plain values of concurrent runs: OXBREL_JOBS's text, the chosen
// count, the progress line.
#include "fanout/concurrent_fanout.h"

#include <gtest/gtest.h>

namespace oxbrel {
namespace {

TEST(ParseJobCount, TakesDecimalNumbersFromZeroTo256) {
  const std::vector<std::pair<std::string_view, unsigned>> counts{
      {"0", 0}, {"1", 1}, {"2", 2}, {"15", 15}, {"256", 256}, {"007", 7}, {"0000000000256", 256}};
  for (const auto& [text, count] : counts)
    EXPECT_EQ(parseJobCount(text), count) << text;
}

TEST(ParseJobCount, RefusesEverythingElse) {
  for (const std::string_view text : std::vector<std::string_view>{"", "257", "1000", "99999999999999999999", "-1", "+4", " 4", "4 ", "4\n", "4.0", "1e2",
        "0x10", "four", "\xd9\xa4" /* an Arabic-Indic digit */, std::string_view("4\0", 2)})
    EXPECT_EQ(parseJobCount(text), std::nullopt) << text;
}

TEST(ChooseJobCount, IsTheSmallerOfEightAndTheProcessors) {
  const std::vector<std::pair<unsigned, unsigned>> choices{
      {1, 1}, {2, 2}, {8, 8}, {15, 8}, {128, 8}, {0, 8}};
  for (const auto& [processors, chosen] : choices)
    EXPECT_EQ(chooseJobCount(processors), chosen) << processors;
}

TEST(ProgressText, NamesTheRunWaitedForAndFitsTheTerminal) {
  EXPECT_EQ(progressText(37, 200, "alpha", 80), "[37/200] waiting for alpha");
  // One column is left free, so writing the line never wraps it.
  EXPECT_EQ(progressText(37, 200, "alpha", 26), "[37/200] waiting for alph");
  EXPECT_EQ(progressText(0, 3, "x", 1), "");
  // A multi-byte character is one column and is never cut apart.
  EXPECT_EQ(progressText(1, 2, "caf\xc3\xa9s", 23), "[1/2] waiting for caf\xc3\xa9");
}

} // namespace
} // namespace oxbrel
