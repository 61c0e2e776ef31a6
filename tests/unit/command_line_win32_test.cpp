// buildCommandLine against the system's own CommandLineToArgvW: the quoting
// table and random vectors come back unchanged.
#include "process/command_line.h"

#include "argument_vectors.h"
#include "common/utf.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace oxbrel {
namespace {

// Runs lines from buildCommandLine through CommandLineToArgvW and expects the original vector
// back. The splitter converts the line to UTF-16 and each argument back to UTF-8, and serves both
// the fixed table and the shared random trials.
std::vector<std::string> systemSplit(const std::string& commandLine) {
  const std::u16string wide = toUtf16(commandLine);
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(wide.c_str()), &count);
  // The failure text is returned as the only argument, so the caller's comparison fails and prints
  // it.
  if (arguments == nullptr)
    return {"CommandLineToArgvW failed"};
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i)
    result.push_back(toUtf8(reinterpret_cast<const char16_t*>(arguments[i])));
  // The pointers and their strings share one block, which may be freed only after the copies are
  // made.
  LocalFree(arguments);
  return result;
}

TEST(CommandLineToArgvW, SplitsTheQuotingTableBack) {
  const std::vector<std::string> elements{
      "status", "-5",     "HEAD~2", "a b",        "",           "a\"b",     "C:\\my dir\\",
      "end\\",  "a\tb",   "\"",     "a\\\\\"b\\", "\\\\\\",     "x\\1",     "\xC3\xA9 \xF0\x9F\x98\x80",
      "\"\"",   "a\\\"",  "0",      "a&b|c^d%e%", "\\\\srv\\s\\", "' '",
  };
  for (const std::string& element : elements) {
    SCOPED_TRACE(test::describe({element}));
    // The element stands twice before a plain last one, so a quote left open or a lost backslash
    // would also disturb its neighbours.
    const std::vector<std::string> vector{"git", element, element, "end"};
    EXPECT_EQ(systemSplit(buildCommandLine(vector)), vector);
  }
  // The program itself, quoted when it holds a space.
  const std::vector<std::string> program{"C:\\Program Files\\Git\\cmd\\git.exe", "log", "-1"};
  EXPECT_EQ(systemSplit(buildCommandLine(program)), program);
}

TEST(CommandLineToArgvW, RandomVectorsSplitBackUnchanged) {
  test::expectRandomVectorsSplitBack(systemSplit);
}

} // namespace
} // namespace oxbrel
