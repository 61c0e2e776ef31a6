// POSIX: the environment through getenv and setenv.
#include "common/environment.h"

#include "common/error.h"
#include "common/error_text.h"

#include <cerrno>
#include <cstdlib>

namespace oxbrel {

std::optional<std::string> lookupEnvironmentVariable(const std::string& name) {
  if (const char* value = std::getenv(name.c_str()))
    return std::string(value);
  return std::nullopt;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0)
    throw Error("Failed to set " + name + " (" + systemErrorText(errno) + ")");
}

} // namespace oxbrel
