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

// The output held as nearly every run's is, in memory (partSize 0), or on
// file read back in parts of partSize bytes, so small that lines and UTF-8
// characters fall on their edges.
HeldOutput held(std::string_view bytes, std::size_t partSize = 0) {
  HeldOutputLimits limits;
  if (partSize != 0) {
    limits.inMemory = 0;
    limits.partSize = partSize;
  }
  HeldOutput output(limits);
  output.append(bytes);
  return output;
}

Written written(const BlockLabel& label, const std::string& project, std::int32_t status,
                std::string_view output, std::size_t partSize = 0) {
  Written result;
  const auto record = [&](std::initializer_list<std::string_view> pieces, bool line) {
    std::string write;
    for (const std::string_view piece : pieces)
      write += piece;
    result.writes.push_back(line ? write + "\n" : write);
  };
  writeLabelledBlock(
      label, project, status, held(output, partSize),
      BlockWrites{[&](std::initializer_list<std::string_view> pieces) { record(pieces, true); },
                  [&](std::initializer_list<std::string_view> pieces) { record(pieces, false); }});
  return result;
}

// Whether the bytes end between two UTF-8 characters (a console converts
// each write on its own).
bool endsBetweenCharacters(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80)
      continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length <= back;
  }
  return true;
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

// Read back from a file in parts, every style writes the same bytes as from
// memory, and no write ends inside a character.
TEST_P(LabelledBlockFormat, OnFileInPartsTheSameBytesGoOut) {
  const FormatCase& c = GetParam();
  for (const LabelStyle style : {LabelStyle::None, LabelStyle::Prefix, LabelStyle::Header}) {
    for (const bool bold : {false, true}) {
      const std::string expected = written({style, bold, false}, "p", c.status, c.output).bytes();
      for (const std::size_t partSize : {4, 5, 7, 64}) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(style) << bold << " parts of " << partSize);
        const Written result = written({style, bold, false}, "p", c.status, c.output, partSize);
        EXPECT_EQ(result.bytes(), expected);
        for (const std::string& write : result.writes)
          EXPECT_TRUE(endsBetweenCharacters(write)) << write;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelledBlockFormat,
    ::testing::Values(
        FormatCase{.name = "FinalNewline",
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
                   .headed = "==> p <==\nError in p\n\n"},
        // Lines longer than the parts read back, UTF-8 characters of 2 to 4
        // bytes among them.
        FormatCase{
            .name = "LongLinesOfCharacters",
            .status = 1,
            .output =
                "caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac\xe2\x82\xac\xf0\x9f\x98\x80\n\xf0\x9f\x98\x80x\n\n"
                "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
            .prefixed =
                "Error in p\np: caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac\xe2\x82\xac\xf0\x9f\x98\x80\n"
                "p: \xf0\x9f\x98\x80x\np: \np: \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n",
            .headed =
                "==> p <==\nError in p\ncaf\xc3\xa9 na\xc3\xafve \xe2\x82\xac\xe2\x82\xac\xf0\x9f\x98\x80\n"
                "\xf0\x9f\x98\x80x\n\n\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n"}),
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

  // On file, each part read back adds a write at most.
  const Written onFile = written({LabelStyle::Prefix, false}, "p", 1, output, HELD_PART_SIZE / 16);
  EXPECT_TRUE(onFile.bytes() == expected);
  EXPECT_LE(onFile.writes.size(),
            expected.size() / LABELLED_WRITE_SIZE + 3 + output.size() / (HELD_PART_SIZE / 16) + 1);
}

} // namespace
} // namespace oxbrel
