// quoteArgument / buildCommandLine: the quoting table, and random vectors
// split back by an independent implementation of the Windows splitting rules.
#include "process/command_line.h"

#include "argument_vectors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace oxbrel {
namespace {

// Splits a command line as the documented rules of CommandLineToArgvW do:
// - The first argument is the program: a quoted one runs to the next double
//   quote, with no escapes; an unquoted one runs to the first space or tab.
// - After it, arguments are separated by spaces and tabs outside quotes.
// - 2n backslashes before a double quote give n backslashes, and the quote
//   opens or closes a quoted part; 2n+1 backslashes before a double quote
//   give n backslashes and a literal quote; other backslashes are literal.
// A double quote right after a closing one is read differently by different
// versions of the rules; meeting one counts as a quoting fault.
std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto isBlank = [&](std::size_t at) { return at < n && (line[at] == ' ' || line[at] == '\t'); };

  std::string program;
  if (n > 0 && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    program = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    i = close == std::string::npos ? n : close + 1;
    if (i < n && !isBlank(i))
      throw std::runtime_error("text right after the program's closing quote at " +
                               std::to_string(i));
  } else {
    while (i < n && !isBlank(i))
      program += line[i++];
  }
  arguments.push_back(program);

  for (;;) {
    while (isBlank(i))
      ++i;
    if (i == n)
      break;
    std::string argument;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(i))) {
      std::size_t backslashes = 0;
      while (i < n && line[i] == '\\')
        ++backslashes, ++i;
      if (i < n && line[i] == '"') {
        argument.append(backslashes / 2, '\\');
        ++i;
        if (backslashes % 2 == 1) {
          argument += '"';
        } else {
          if (quoted && i < n && line[i] == '"')
            throw std::runtime_error("double quote right after a closing quote at " +
                                     std::to_string(i));
          quoted = !quoted;
        }
      } else if (backslashes > 0) {
        argument.append(backslashes, '\\');
      } else {
        argument += line[i++];
      }
    }
    if (quoted)
      throw std::runtime_error("quote left open");
    arguments.push_back(argument);
  }
  return arguments;
}

TEST(SplitCommandLine, FollowsTheDocumentedExamples) {
  // The documented examples, behind a program name.
  const struct {
    std::string line;
    std::vector<std::string> arguments;
  } cases[] = {
      {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
      {R"(p "ab\"c" "\\" d)", {"p", "ab\"c", "\\", "d"}},
      {R"(p a\\\b d"e f"g h)", {"p", "a\\\\\\b", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", "a\\\"b", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", "a\\\\b c", "d", "e"}},
      {R"("C:\Program Files\x.exe" a)", {"C:\\Program Files\\x.exe", "a"}},
      {R"(C:\dir\x.exe "a\\" b)", {"C:\\dir\\x.exe", "a\\", "b"}},
      {"p \t a\t\tb  ", {"p", "a", "b"}},
      {R"(p "" "")", {"p", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(splitCommandLine(c.line), c.arguments);
  }
}

TEST(QuoteArgument, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::string element, token;
  } cases[] = {
      {"status", "status"},
      {"-5", "\"-5\""},
      {"HEAD~2", "\"HEAD~2\""},
      {"a b", "\"a b\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"end\\", "end\\"},
      // Beyond the table: tabs, quotes with backslash runs before them,
      // backslashes that stand before nothing special, a digit after a
      // backslash, and characters that only a shell would care about.
      {"a\tb", "\"a\tb\""},
      {"\"", "\"\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\\"", "\"a\\\\\\\\\\\"\""},
      {"a\\b c", "\"a\\b c\""},
      {"a b\\\\", "\"a b\\\\\\\\\""},
      {"x\\1", "\"x\\1\""},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"a&b|c<d>e^f%g!h*i?", "a&b|c<d>e^f%g!h*i?"},
      {"'quoted'", "'quoted'"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xE2\x82\xAC 1", "\"\xE2\x82\xAC 1\""},
      {"a\nb", "a\nb"},
      {"0", "\"0\""},
      {"9a", "9a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(quoteArgument(c.element), c.token);
    // Every table element comes back from a command line, also first.
    const std::vector<std::string> vector{"git", c.element, c.element};
    EXPECT_EQ(splitCommandLine(buildCommandLine(vector)), vector);
  }
}

TEST(BuildCommandLine, JoinsTokensWithSingleSpaces) {
  EXPECT_EQ(buildCommandLine({"git"}), "git");
  EXPECT_EQ(buildCommandLine({"git", "status", "-s"}), "git status -s");
  EXPECT_EQ(buildCommandLine({"git", "", "a b", "HEAD~1"}), "git \"\" \"a b\" \"HEAD~1\"");
  EXPECT_EQ(buildCommandLine({"C:\\Program Files\\Git\\git.exe", "log"}),
            "\"C:\\Program Files\\Git\\git.exe\" log");
  EXPECT_EQ(buildCommandLine({"", ""}), "\"\" \"\"");
}

TEST(BuildCommandLine, RandomVectorsSplitBackUnchanged) {
  test::expectRandomVectorsSplitBack(splitCommandLine);
}

} // namespace
} // namespace oxbrel
