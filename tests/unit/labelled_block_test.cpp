// writeLabelledBlock: the bytes of a block in each label style, and how few
// writes carry them.
#include "fanout/labelled_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxbrel {
namespace {

// What the writes would put on standard output, one entry per write.
struct Written {
  std::vector<std::string> writes;

  std::string bytes() const {
    std::string all;
    for (const std::string& write : writes)
      all += write;
    return all;
  }
};

Written written(const BlockLabel& label, const std::string& project, std::int32_t status,
                std::string_view output) {
  Written result;
  writeLabelledBlock(label, project, status, output,
                     [&](std::initializer_list<std::string_view> pieces) {
                       std::string write;
                       for (const std::string_view piece : pieces)
                         write += piece;
                       result.writes.push_back(write + "\n");
                     });
  return result;
}

struct FormatCase {
  const char* name;
  std::int32_t status;
  std::string output;
  std::string prefixed;
  std::string headed;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class LabelledBlockFormat : public ::testing::TestWithParam<FormatCase> {};

// The default block behind each: output, then one newline, "Error in" first
// when git failed.
TEST_P(LabelledBlockFormat, EachStyleWritesItsBytes) {
  const FormatCase& c = GetParam();
  const std::string failed = c.status != 0 ? "Error in p\n" : "";
  EXPECT_EQ(written({LabelStyle::None, false}, "p", c.status, c.output).bytes(),
            failed + c.output + "\n");
  EXPECT_EQ(written({LabelStyle::Prefix, false}, "p", c.status, c.output).bytes(), c.prefixed);
  EXPECT_EQ(written({LabelStyle::Header, false}, "p", c.status, c.output).bytes(), c.headed);
}

// Hiding takes only the block of a clean run without output, and all of it:
// not one write is made for it.
TEST_P(LabelledBlockFormat, HidingEmptyLeavesOutOnlyACleanEmptyRun) {
  const FormatCase& c = GetParam();
  const bool hidden = c.status == 0 && c.output.empty();
  for (const LabelStyle style : {LabelStyle::None, LabelStyle::Prefix, LabelStyle::Header}) {
    for (const bool bold : {false, true}) {
      const Written shown = written({style, bold, false}, "p", c.status, c.output);
      const Written result = written({style, bold, true}, "p", c.status, c.output);
      EXPECT_EQ(result.writes, hidden ? std::vector<std::string>{} : shown.writes)
          << static_cast<int>(style) << bold;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelledBlockFormat,
    ::testing::Values(FormatCase{.name = "FinalNewline",
                                 .status = 0,
                                 .output = "one\ntwo\n",
                                 .prefixed = "p: one\np: two\n",
                                 .headed = "==> p <==\none\ntwo\n\n"},
                      FormatCase{.name = "NoFinalNewline",
                                 .status = 0,
                                 .output = "one\ntwo",
                                 .prefixed = "p: one\np: two\n",
                                 .headed = "==> p <==\none\ntwo\n"},
                      FormatCase{.name = "NoOutput",
                                 .status = 0,
                                 .output = "",
                                 .prefixed = "",
                                 .headed = "==> p <==\n\n"},
                      FormatCase{.name = "OnlyANewline",
                                 .status = 0,
                                 .output = "\n",
                                 .prefixed = "p: \n",
                                 .headed = "==> p <==\n\n\n"},
                      FormatCase{.name = "EmptyLinesInside",
                                 .status = 0,
                                 .output = "a\n\n\nb\n",
                                 .prefixed = "p: a\np: \np: \np: b\n",
                                 .headed = "==> p <==\na\n\n\nb\n\n"},
                      FormatCase{.name = "CarriageReturnsStay",
                                 .status = 0,
                                 .output = "crlf\r\n10%\r50%\r\n\rx\r",
                                 .prefixed = "p: crlf\r\np: 10%\r50%\r\np: \rx\r\n",
                                 .headed = "==> p <==\ncrlf\r\n10%\r50%\r\n\rx\r\n"},
                      FormatCase{.name = "BinaryBytes",
                                 .status = 0,
                                 .output = std::string("\0\xff\n\xfe\0", 5),
                                 .prefixed = std::string("p: \0\xff\np: \xfe\0\n", 12),
                                 .headed = std::string("==> p <==\n\0\xff\n\xfe\0\n", 16)},
                      FormatCase{.name = "FailedWithOutput",
                                 .status = 3,
                                 .output = "bad\n",
                                 .prefixed = "Error in p\np: bad\n",
                                 .headed = "==> p <==\nError in p\nbad\n\n"},
                      FormatCase{.name = "FailedWithoutOutput",
                                 .status = -1,
                                 .output = "",
                                 .prefixed = "Error in p\n",
                                 .headed = "==> p <==\nError in p\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the label is bold: not the line, not the "Error in" line.
TEST(LabelledBlock, BoldWrapsTheLabelOnly) {
  EXPECT_EQ(written({LabelStyle::Prefix, true}, "caf\xc3\xa9", 1, "x\ny").bytes(),
            "Error in caf\xc3\xa9\n"
            "\x1b[1mcaf\xc3\xa9: \x1b[22mx\n"
            "\x1b[1mcaf\xc3\xa9: \x1b[22my\n");
  EXPECT_EQ(written({LabelStyle::Header, true}, "../q", 1, "x\n").bytes(),
            "\x1b[1m==> ../q <==\x1b[22m\nError in ../q\nx\n\n");
  EXPECT_EQ(written({LabelStyle::None, true}, "p", 0, "x").bytes(), "x\n");
}

// Many short lines go out in a few writes of about LABELLED_WRITE_SIZE, and
// a line longer than that in one write of its own; every byte arrives in
// order whatever falls on a write's edge.
TEST(LabelledBlock, LinesGoOutGatheredInFewWrites) {
  std::string output;
  std::string expected = "Error in p\n";
  for (int i = 0; i < 20000; ++i) {
    const std::string line(i % 7, static_cast<char>('a' + i % 26));
    output += line + "\n";
    expected += "p: " + line + "\n";
  }
  const std::string longLine(3 * LABELLED_WRITE_SIZE, 'L');
  output += longLine + "\nend";
  expected += "p: " + longLine + "\np: end\n";

  const Written result = written({LabelStyle::Prefix, false}, "p", 1, output);
  EXPECT_TRUE(result.bytes() == expected);
  EXPECT_LE(result.writes.size(), expected.size() / LABELLED_WRITE_SIZE + 3);
  for (const std::string& write : result.writes)
    EXPECT_TRUE(write.size() <= LABELLED_WRITE_SIZE || write.find(longLine) != std::string::npos)
        << write.size() << " bytes in one write";
}

} // namespace
} // namespace oxbrel
