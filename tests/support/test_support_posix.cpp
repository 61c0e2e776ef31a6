// POSIX part of the test fixtures.
#include "support/test_support.h"

#include <cstdlib>

namespace oxbrel::test {

// Gets, sets and unsets process environment variables through the C library, keeping unset
// (nullopt) apart from empty, and passes build paths through unchanged.
std::optional<std::string> getEnvironment(const std::string& name) {
  if (const char* value = std::getenv(name.c_str()))
    return std::string(value);
  return std::nullopt;
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

std::string hostPath(const std::string& buildPath) { return buildPath; }

} // namespace oxbrel::test
