// The plain values of concurrent runs: the chosen count.
#include "fanout/concurrent_fanout.h"

#include <gtest/gtest.h>

namespace oxbrel {
namespace {

TEST(ChooseJobCount, IsTheSmallerOfEightAndTheProcessors) {
  const std::vector<std::pair<unsigned, unsigned>> choices{
      {1, 1}, {2, 2}, {8, 8}, {15, 8}, {128, 8}, {0, 8}};
  for (const auto& [processors, chosen] : choices)
    EXPECT_EQ(chooseJobCount(processors), chosen) << processors;
}

} // namespace
} // namespace oxbrel
