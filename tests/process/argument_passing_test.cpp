// Every element of the command vector reaches the child as exactly one
// argument, unchanged: on Windows through the built command line and the
// child's own split of it, on POSIX through the argument vector.
#include "stand_in_run.h"

#include <random>

namespace oxbrel::test {
namespace {

std::vector<std::string> argumentsSeenByChild(const std::vector<std::string>& elements) {
  std::vector<std::string> steps{"args"};
  steps.insert(steps.end(), elements.begin(), elements.end());
  const CapturedRun run = StandInTest::runGit(steps);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> seen = splitAtNul(run.output.text());
  if (seen.empty() || seen.front() != "args") {
    ADD_FAILURE() << "the args report does not start with args";
    return seen;
  }
  seen.erase(seen.begin());
  return seen;
}

class ArgumentPassing : public StandInTest,
                        public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ArgumentPassing, ArrivesUnchanged) {
  EXPECT_EQ(argumentsSeenByChild(GetParam()), GetParam());
}

// Each element of the quoting rule's table on its own, then the hard spots
// of the split rules: backslash runs before quotes and at the end, quotes
// at either end, tabs, text the rules leave alone.
INSTANTIATE_TEST_SUITE_P(
    QuotingTable, ArgumentPassing,
    ::testing::Values(std::vector<std::string>{"status"}, std::vector<std::string>{"-5"},
                      std::vector<std::string>{"HEAD~2"}, std::vector<std::string>{"a b"},
                      std::vector<std::string>{""}, std::vector<std::string>{"a\"b"},
                      std::vector<std::string>{"C:\\my dir\\"},
                      std::vector<std::string>{"end\\"},
                      std::vector<std::string>{"status", "-5", "HEAD~2", "a b", "", "a\"b",
                                               "C:\\my dir\\", "end\\"}));

INSTANTIATE_TEST_SUITE_P(
    SplitRules, ArgumentPassing,
    ::testing::Values(
        std::vector<std::string>{"a\\\\\"b", "a\\\\\\\"b", "\\\"", "\\\\\"\\\\"},
        std::vector<std::string>{"\"", "\"\"", "\"start", "end\"", " ", "\t", "a\tb"},
        std::vector<std::string>{"dir\\\\", "d i r\\\\\\", "\\\\server\\share\\", "x\\y\\z"},
        std::vector<std::string>{"", "", "9", "\\9", "a\"9", "v1.2.3"},
        std::vector<std::string>{"--format=%H %s", "^&|<>()!%PATH%$HOME*?;", "'single'"},
        std::vector<std::string>{"line\nbreak", "caf\xC3\xA9 cr\xC3\xA8me",
                                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                 "\xF0\x9F\x98\x80 \xE2\x82\xAC" "2"}));

// Random vectors built from the pieces the split rules treat specially.
TEST_F(StandInTest, RandomArgumentVectorsArriveUnchanged) {
  static const std::vector<std::string> pieces{
      " ", "\t", "\"", "\\", "\\\\", "\\\\\\", "a", "Z", "-", "=", "0", "7", "9", "~",
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE6\x97\xA5", "%", "^", "&", "'"};
  const unsigned seed = 20240611;
  std::mt19937 random(seed);
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 150; ++round) {
    std::vector<std::string> elements(below(7));
    for (std::string& element : elements)
      for (std::size_t n = below(9); n > 0; --n)
        element += pieces[below(pieces.size())];
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    ASSERT_EQ(argumentsSeenByChild(elements), elements);
  }
}

} // namespace
} // namespace oxbrel::test
