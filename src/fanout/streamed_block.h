// One project's block written as git writes its output, not at its end:
// the bytes of writeLabelledBlock in every label style, but for where a
// failed run's "Error in <project>" goes once something has gone out.
#pragma once

#include "fanout/labelled_block.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace oxbrel {

// A write of bytes as they are, no newline added.
using ByteWrite = std::function<void(std::string_view)>;

// At most this much of a line not yet ended is held back, so that lines go
// out whole where they can; a longer one goes out as it comes.
inline constexpr std::size_t STREAM_HELD_LINE = LABELLED_WRITE_SIZE;

// Told each piece of a run's output in order (add), then how the run ended
// (finish). What goes out through lines and bytes, all told, is
// writeLabelledBlock's block, but for a failed run with output: its
// "Error in <project>" line is moved from the block's head to after the
// output's last line (before the empty line that ends a default or header
// block), since git's status is known only at its end. So a block's bytes
// do not depend on how much of it had gone out when git ended.
// The header goes out before the first byte; a prefixed line once its LF
// has come. The default and header blocks also write through a CR, so a
// line redrawn in place shows as it is drawn.
class StreamedBlock {
public:
  StreamedBlock(const BlockLabel& label, const std::string& project, const LineWrite& lines,
                const ByteWrite& bytes);
  StreamedBlock(const StreamedBlock&) = delete;
  StreamedBlock& operator=(const StreamedBlock&) = delete;

  void add(std::string_view output);
  // status as the run's attempts give it (a run its limit ended failed);
  // the run's output goes on with limitLine, as block_writer's limitLine
  // gives it (after a line feed ending a last line), when it is not empty.
  void finish(std::int32_t status, std::string_view limitLine);

private:
  void begin();
  void addPlain(std::string_view output);
  void addPrefixed(std::string_view output);

  const BlockLabel label_;
  const std::string project_;
  const LineWrite& lines_;
  const ByteWrite& bytes_;
  const std::string prefix_;
  LineGatherer gathered_;
  // The output after its last line end, not written yet.
  std::string held_;
  bool begun_ = false;
  // Prefixed: a line too long to hold went out without its end.
  bool lineOpen_ = false;
  // The output so far: whether there is any, whether it ends with LF.
  bool any_ = false;
  bool endsLine_ = false;
};

} // namespace oxbrel
