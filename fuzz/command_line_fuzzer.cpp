// Fuzzes quoteArgument and buildCommandLine: the built line, split again by
// the documented CommandLineToArgvW rules, must give back the argument vector.
#include "process/command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "oracle: %s: [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The documented splitting rules. The program name (first argument) is
// taken as it stands: up to the next double quote when it starts with one,
// else up to the first space or tab. Every later argument: spaces and tabs
// outside quote mode end it; 2n backslashes and a double quote give n
// backslashes and toggle quote mode; 2n+1 backslashes and a double quote give
// n backslashes and a literal double quote; other backslashes are literal.
// A quote that closes quote mode and is directly followed by another quote
// is treated differently by different runtimes, so a line that holds one is
// refused instead of guessed at.
std::optional<std::vector<std::string>> splitCommandLine(std::string_view line,
                                                         std::string& refusal) {
  std::vector<std::string> args;
  std::size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    program = std::string(line.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
    i = close == std::string_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !isBlank(line[i]))
    program += line[i++];
  args.push_back(program);

  for (;;) {
    while (i < line.size() && isBlank(line[i]))
      ++i;
    if (i == line.size())
      return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
            refusal = "closing quote followed by a quote";
            return std::nullopt;
          }
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || !isBlank(line[i])))
          arg += line[i++];
      }
    }
    args.push_back(arg);
  }
}

bool needsQuotes(std::string_view a) {
  return a.empty() || a.find_first_of(" \t\"") != std::string_view::npos ||
         (a.back() >= '0' && a.back() <= '9');
}

std::string show(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args)
    text += "<" + a + ">";
  return text;
}

} // namespace

// The input is the argument vector with NUL bytes between the arguments
// (arguments can never hold a NUL). The first one is the program name when
// it is one a program can have (no double quote, no final backslash),
// otherwise "git" takes its place.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = input.find('\0', start);
    args.emplace_back(input.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos)
      break;
    start = nul + 1;
  }
  if (args[0].find('"') != std::string::npos || (!args[0].empty() && args[0].back() == '\\'))
    args[0] = "git";

  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string token = oxbrel::quoteArgument(a);
    if (!needsQuotes(a) && token != a)
      fail("an argument that needs no quoting was changed", token);
    if (needsQuotes(a) && (token.size() < 2 || token.front() != '"' || token.back() != '"'))
      fail("an argument that needs quoting is not in quotes", token);
    if (i != 0)
      joined += ' ';
    joined += token;
  }

  const std::string line = oxbrel::buildCommandLine(args);
  if (line != joined)
    fail("the line is not the tokens joined by single spaces", line);

  std::string refusal;
  const std::optional<std::vector<std::string>> split = splitCommandLine(line, refusal);
  if (!split)
    fail(refusal.c_str(), line);
  if (*split != args)
    fail("the line splits into other arguments", line + " -> " + show(*split) + " != " + show(args));
  return 0;
}
