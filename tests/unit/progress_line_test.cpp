// The progress line's text.
#include "terminal/progress_line.h"

#include <gtest/gtest.h>

namespace oxbrel {
namespace {

TEST(ProgressText, NamesTheRunWaitedForAndFitsTheTerminal) {
  EXPECT_EQ(progressText(37, 200, "alpha", 80), "[37/200] waiting for alpha");
  // One column is left free, so writing the line never wraps it.
  EXPECT_EQ(progressText(37, 200, "alpha", 26), "[37/200] waiting for alph");
  EXPECT_EQ(progressText(0, 3, "x", 1), "");
  // A multi-byte character is one column and is never cut apart.
  EXPECT_EQ(progressText(1, 2, "caf\xc3\xa9s", 23), "[1/2] waiting for caf\xc3\xa9");
  // Wide characters take two columns: the second does not fit in 21.
  EXPECT_EQ(progressText(1, 2, "\xe6\x95\xb0\xe6\x8d\xae", 22), "[1/2] waiting for \xe6\x95\xb0");
}

} // namespace
} // namespace oxbrel
