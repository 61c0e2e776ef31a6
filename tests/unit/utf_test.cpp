// UTF-8 decoding and conversion.
#include "common/utf.h"

#include <gtest/gtest.h>

namespace oxbrel {
namespace {

TEST(Utf, ConvertsRoundTrip) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(toUtf8(toUtf16(text)), text);
  EXPECT_EQ(toUtf16(text), u"a\u00E9\u20AC\U0001F600");
}

} // namespace
} // namespace oxbrel
