// Unit tests of the environment lookup and the variables children inherit.
#include "common/environment.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace oxbrel {
namespace {

TEST(LookupEnvironmentVariable, SetEmptyAndUnsetAreDistinct) {
  const std::string name = "OXBREL_UNIT_TEST_VARIABLE";
  {
    test::ScopedEnvironment unset(name, std::nullopt);
    EXPECT_EQ(lookupEnvironmentVariable(name), std::nullopt);
  }
  {
    test::ScopedEnvironment empty(name, "");
    EXPECT_EQ(lookupEnvironmentVariable(name), "");
  }
  {
    // Longer than the first buffer the Windows lookup tries, and non-ASCII.
    const std::string value = std::string(1000, 'x') + " \xC3\xA9\xF0\x9F\x98\x80 %PATH% ";
    test::ScopedEnvironment set(name, value);
    EXPECT_EQ(lookupEnvironmentVariable(name), value);
  }
}

TEST(SetEnvironmentVariable, ReplacesAndIsReadBack) {
  const std::string name = "OXBREL_UNIT_TEST_VARIABLE";
  test::ScopedEnvironment restore(name, "old");
  const std::string value = "new \xC3\xA9 value";
  setEnvironmentVariable(name, value);
  EXPECT_EQ(lookupEnvironmentVariable(name), value);
  EXPECT_EQ(test::getEnvironment(name), value);
}

} // namespace
} // namespace oxbrel
