// Building a Windows command line that CommandLineToArgvW splits back into
// exactly the original arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {

// One argument as one command line token. Quoted when it is empty, holds a
// space, tab or double quote, or ends in a digit; otherwise unchanged.
std::string quoteArgument(std::string_view argument);

// The quoted arguments joined by single spaces.
std::string buildCommandLine(const std::vector<std::string>& arguments);

} // namespace oxbrel
