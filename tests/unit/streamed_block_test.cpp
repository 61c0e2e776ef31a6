// StreamedBlock: the bytes of writeLabelledBlock whatever pieces the output
// comes in, and where a failed run's "Error in" line goes once something
// has gone out.
#include "fanout/streamed_block.h"

#include "fanout/block_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxbrel {
namespace {

std::string whole(const BlockLabel& label, std::int32_t status, std::string_view output) {
  std::string bytes;
  HeldOutput held;
  held.append(output);
  const auto write = [&](std::initializer_list<std::string_view> pieces, bool line) {
    for (const std::string_view piece : pieces)
      bytes += piece;
    if (line)
      bytes += '\n';
  };
  writeLabelledBlock(
      label, "p", status, held,
      BlockWrites{[&](std::initializer_list<std::string_view> pieces) { write(pieces, true); },
                  [&](std::initializer_list<std::string_view> pieces) { write(pieces, false); }});
  return bytes;
}

// The block streamed with the output cut at the given places; what went out
// after each piece is in shown (one entry per piece, then the end).
struct Streamed {
  std::string bytes;
  std::vector<std::string> shown;
};

Streamed streamed(const BlockLabel& label, std::int32_t status, bool timedOut,
                  std::string_view output, const std::vector<std::size_t>& cuts) {
  Streamed result;
  const LineWrite lines = [&](std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces)
      result.bytes += piece;
    result.bytes += '\n';
  };
  const ByteWrite bytes = [&](std::string_view piece) { result.bytes += piece; };
  StreamedBlock block(label, "p", lines, bytes);
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    block.add(output.substr(from, cut - from));
    result.shown.push_back(result.bytes);
    from = cut;
  }
  block.add(output.substr(from));
  RunAttempts attempts;
  attempts.timedOut = timedOut;
  block.finish(status, limitLine(attempts, "1.5"));
  result.shown.push_back(result.bytes);
  return result;
}

// Every way of cutting the output in two, and byte by byte.
std::vector<std::vector<std::size_t>> everyCut(std::size_t size) {
  std::vector<std::vector<std::size_t>> cuts{{}};
  std::vector<std::size_t> each;
  for (std::size_t at = 0; at <= size; ++at) {
    cuts.push_back({at});
    each.push_back(at);
  }
  cuts.push_back(each);
  return cuts;
}

const std::vector<BlockLabel> EVERY_LABEL = [] {
  std::vector<BlockLabel> labels;
  for (const LabelStyle style : {LabelStyle::None, LabelStyle::Prefix, LabelStyle::Header})
    for (const bool bold : {false, true})
      for (const bool hide : {false, true})
        labels.push_back({style, bold, hide});
  return labels;
}();

std::string labelName(const BlockLabel& label) {
  const char* styles[] = {"none", "prefix", "header"};
  return std::string(styles[static_cast<int>(label.style)]) + (label.bold ? " bold" : "") +
         (label.hideEmpty ? " hide" : "");
}

const std::vector<std::string> OUTPUTS{"", "a", "a\n", "one\ntwo\n", "one\ntwo", "\n", "\n\n",
                                       "x\r\ny\r", "progress 1\rprogress 2\rdone\n"};

// A run that succeeds writes the same bytes streamed as whole, however its
// output comes, and so does every run whose output is held to its end.
TEST(StreamedBlock, WritesTheWholeBlocksBytesForASuccessfulRunInEveryStyle) {
  for (const BlockLabel& label : EVERY_LABEL)
    for (const std::string& output : OUTPUTS)
      for (const auto& cuts : everyCut(output.size())) {
        SCOPED_TRACE(labelName(label) + " |" + output + "| cuts " + std::to_string(cuts.size()));
        EXPECT_EQ(streamed(label, 0, false, output, cuts).bytes, whole(label, 0, output));
      }
}

// Timed out: the line after what came, and the run failed.
TEST(StreamedBlock, AddsTheTimedOutLineAfterWhatCame) {
  for (const BlockLabel& label : EVERY_LABEL)
    for (const std::string& output : OUTPUTS)
      for (const auto& cuts : everyCut(output.size())) {
        SCOPED_TRACE(labelName(label) + " |" + output + "|");
        std::string marked = output;
        if (!marked.empty() && marked.back() != '\n')
          marked += '\n';
        marked += "Timed out after 1.5 s\n";
        const Streamed result = streamed(label, 1, true, output, cuts);
        EXPECT_EQ(result.bytes, streamed(label, 1, true, output, {}).bytes);
        EXPECT_EQ(result.bytes.size(), whole(label, 1, marked).size());
        const std::size_t at = result.bytes.find("Timed out after 1.5 s\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(result.bytes.find("Error in p\n"), at + 22);
      }
}

struct FailedCase {
  const char* name;
  LabelStyle style;
  std::string output;
  std::string expected;
};

void PrintTo(const FailedCase& c, std::ostream* stream) { *stream << c.name; }

class FailedRun : public ::testing::TestWithParam<FailedCase> {};

// The same bytes, with "Error in" after the output's last line, however
// much had gone out; without output, the whole block as ever.
TEST_P(FailedRun, PutsTheErrorLineAfterWhatWentOut) {
  const FailedCase& c = GetParam();
  for (const bool hide : {false, true}) {
    const BlockLabel label{c.style, false, hide};
    for (const auto& cuts : everyCut(c.output.size())) {
      const Streamed result = streamed(label, 1, false, c.output, cuts);
      EXPECT_EQ(result.bytes, c.expected) << "cuts " << cuts.size();
      EXPECT_EQ(result.bytes.size(), whole(label, 1, c.output).size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStyle, FailedRun,
    ::testing::Values(
        FailedCase{"none, no output", LabelStyle::None, "", "Error in p\n\n"},
        FailedCase{"none, a last line held", LabelStyle::None, "bad", "bad\nError in p\n"},
        FailedCase{"none, lines", LabelStyle::None, "one\nbad\n", "one\nbad\nError in p\n\n"},
        FailedCase{"none, an open last line", LabelStyle::None, "one\nbad",
                   "one\nbad\nError in p\n"},
        FailedCase{"prefix, no output", LabelStyle::Prefix, "", "Error in p\n"},
        FailedCase{"prefix, a last line held", LabelStyle::Prefix, "bad", "p: bad\nError in p\n"},
        FailedCase{"prefix, lines", LabelStyle::Prefix, "one\nbad\n",
                   "p: one\np: bad\nError in p\n"},
        FailedCase{"prefix, an open last line", LabelStyle::Prefix, "one\nbad",
                   "p: one\np: bad\nError in p\n"},
        FailedCase{"header, no output", LabelStyle::Header, "", "==> p <==\nError in p\n\n"},
        FailedCase{"header, a last line held", LabelStyle::Header, "bad",
                   "==> p <==\nbad\nError in p\n"},
        FailedCase{"header, lines", LabelStyle::Header, "one\n",
                   "==> p <==\none\nError in p\n\n"},
        FailedCase{"header, an open last line", LabelStyle::Header, "one\nbad",
                   "==> p <==\none\nbad\nError in p\n"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

// Lines go out as they end, the header before the first of them; a line not
// ended yet waits for its end.
TEST(StreamedBlock, WritesEachLineAsItEnds) {
  const std::vector<std::pair<LabelStyle, std::vector<std::string>>> cases{
      {LabelStyle::None, {"", "one\n", "one\n", "one\ntwo\n", "one\ntwo\n\n"}},
      {LabelStyle::Prefix, {"", "p: one\n", "p: one\n", "p: one\np: two\n", "p: one\np: two\n"}},
      {LabelStyle::Header,
       {"", "==> p <==\none\n", "==> p <==\none\n", "==> p <==\none\ntwo\n",
        "==> p <==\none\ntwo\n\n"}}};
  for (const auto& [style, shown] : cases) {
    // "", "one\n", "tw", "o\n", then the end.
    const Streamed lines = streamed({style, false, false}, 0, false, "one\ntwo\n", {0, 4, 6, 8});
    EXPECT_EQ(lines.shown, shown) << static_cast<int>(style);
  }
}

// A line longer than is held goes out as it comes, the same bytes in all.
TEST(StreamedBlock, WritesALongLineAsItComesAndHoldsNoMore) {
  const std::string longLine(STREAM_HELD_LINE * 3, 'x');
  const std::string output = "a\n" + longLine + "\nb";
  const std::vector<std::size_t> cuts{2, 2 + STREAM_HELD_LINE + 1, 2 + STREAM_HELD_LINE * 2 + 7,
                                      output.size() - 1};
  for (const BlockLabel& label : EVERY_LABEL) {
    SCOPED_TRACE(labelName(label));
    const Streamed result = streamed(label, 0, false, output, cuts);
    EXPECT_EQ(result.bytes, whole(label, 0, output));
    // Past the held line's room, the long line's bytes are out.
    EXPECT_GT(result.shown[1].size(), STREAM_HELD_LINE);
    const Streamed failed = streamed(label, 1, false, output, cuts);
    EXPECT_EQ(failed.bytes.size(), whole(label, 1, output).size());
  }
}

} // namespace
} // namespace oxbrel
