// Windows command line quoting.
//
// CommandLineToArgvW's rules inside a quoted token: 2n backslashes before a
// double quote give n backslashes and end the quote; 2n+1 backslashes before
// a double quote give n backslashes and a literal quote; backslashes not
// before a double quote are literal. So backslash runs are doubled only where
// a quote follows them (including the closing quote we add).
#include "process/command_line.h"

namespace oxbrel {
namespace {

bool needsQuoting(std::string_view argument) {
  if (argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos)
    return true;
  // An argument ending in a digit travels quoted too; the quotes vanish again
  // when the child splits its command line.
  const char last = argument.back();
  return last >= '0' && last <= '9';
}

} // namespace

std::string quoteArgument(std::string_view argument) {
  if (!needsQuoting(argument))
    return std::string(argument);
  std::string token = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      token.append(2 * backslashes + 1, '\\');
    else
      token.append(backslashes, '\\');
    backslashes = 0;
    token += c;
  }
  token.append(2 * backslashes, '\\');
  token += '"';
  return token;
}

std::string buildCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0)
      line += ' ';
    line += quoteArgument(arguments[i]);
  }
  return line;
}

} // namespace oxbrel
