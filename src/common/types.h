// The plain value types that the subsystems hand to each other.
#pragma once

#include <string>
#include <vector>

namespace oxbrel {

// Problems with the invocation, in the order the checks found them.
using ProblemList = std::vector<std::string>;

// Project directories as listed, in file order; never empty texts.
using ProjectList = std::vector<std::string>;

} // namespace oxbrel
