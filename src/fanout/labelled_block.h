// The bytes of one project's block in each label style, over any line
// writer: the default block names its project only when git failed; a
// labelled one names it before every line, or in a line before the block.
#pragma once

#include "common/held_output.h"
#include "common/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace oxbrel {

inline constexpr std::string_view RUN_ERROR_PREFIX = "Error in ";

// How every block of a run is labelled, decided once before the runs.
struct BlockLabel {
  LabelStyle style = LabelStyle::None;
  // Whether the label shows in bold; only on a terminal that shows colours.
  bool bold = false;
  // Whether a run whose git exited 0 and wrote nothing has no block at all.
  bool hideEmpty = false;
};

inline constexpr std::string_view BOLD_ON = "\x1b[1m";
// Normal intensity only: a colour git left open on its line stays.
inline constexpr std::string_view BOLD_OFF = "\x1b[22m";

// About how many bytes of prefixed lines go out in one write; a longer line
// goes out on its own without being copied.
inline constexpr std::size_t LABELLED_WRITE_SIZE = 16384;

// One write: the pieces' bytes followed by one newline, as writeLine.
using LineWrite = std::function<void(std::initializer_list<std::string_view>)>;

// The writes a block is made of: whole lines, and the parts of a line too
// long for the output's parts (pieces alone, as writePieces), the line's end
// then written by line.
struct BlockWrites {
  LineWrite line;
  LineWrite partOfLine;
};

// Gathers whole lines and hands them out about LABELLED_WRITE_SIZE bytes at
// a time, each write's last newline left to the write itself; a longer line
// goes out on its own.
class LineGatherer {
public:
  explicit LineGatherer(const LineWrite& write) : write_(write) {}
  LineGatherer(const LineGatherer&) = delete;
  LineGatherer& operator=(const LineGatherer&) = delete;

  // The line "<label><line>"; line holds no LF.
  void add(std::string_view label, std::string_view line);
  // Writes what is gathered.
  void flush();

private:
  const LineWrite& write_;
  std::string gathered_;
};

// "==> <project> <==", in bold as label says, as one write.
void writeHeader(const BlockLabel& label, const std::string& project, const LineWrite& write);

// What stands before each line of a prefixed block: "<project>: ", in bold
// as label says.
std::string linePrefix(const BlockLabel& label, const std::string& project);

// Writes one project's block, labelled as label.style says, through write,
// reading the output back part by part (see HeldOutput::readBack):
// - Prefix: "Error in <project>" when status is not 0, then every line of
//   output (split at LF; a last piece without LF is a line too) as
//   "<project>: <line>"; nothing for empty output, no empty line after.
// - Header: "==> <project> <==", then the default block.
// - None: the default block, "Error in <project>" when status is not 0,
//   then output and one newline.
// The label (the project and its ": ", or the header line) is wrapped in
// BOLD_ON and BOLD_OFF when label.bold is set. Lines go out gathered, in few
// writes. With label.hideEmpty, nothing at all for status 0 and empty output.
void writeLabelledBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                        const HeldOutput& output, const BlockWrites& write);

} // namespace oxbrel
