// The process environment: what the tool reads, and what its children inherit.
#pragma once

#include <optional>
#include <string>

namespace oxbrel {

// The live value of an environment variable. A variable set to the empty text
// is present and empty; only a variable that is not set is absent.
std::optional<std::string> lookupEnvironmentVariable(const std::string& name);

// Sets a variable of the tool's own environment, which every child started
// afterwards inherits. Raises with the system's text when it cannot.
void setEnvironmentVariable(const std::string& name, const std::string& value);

} // namespace oxbrel
