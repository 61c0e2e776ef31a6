// POSIX: the environment through getenv.
#include "common/environment.h"

#include <cstdlib>

namespace oxbrel {

std::optional<std::string> lookupEnvironmentVariable(const std::string& name) {
  if (const char* value = std::getenv(name.c_str()))
    return std::string(value);
  return std::nullopt;
}

} // namespace oxbrel
