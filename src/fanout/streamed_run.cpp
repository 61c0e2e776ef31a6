// A run whose block goes out as its git writes.
#include "fanout/streamed_run.h"

#include "common/output.h"

namespace oxbrel {

StreamedRun::StreamedRun(const BlockLabel& label, const std::string& project)
    : lines_([](std::initializer_list<std::string_view> pieces) { writeLine(pieces); }),
      bytes_([](std::string_view bytes) { writePieces({bytes}); }),
      block_(label, project, lines_, bytes_), sink_([this](std::string_view bytes) {
        try {
          block_.add(bytes);
          pushStandardOutput();
        } catch (...) {
          writeFailed_ = true;
          throw;
        }
      }) {}

void StreamedRun::finish(std::size_t index, const RunAttempts& attempts,
                         const HeldOutput& output, std::string_view limitText,
                         RunRecord* record) {
  if (recordPassedOver(index, attempts, record))
    return;
  // What was held (one read, or a whole attempt that was not streamed, on
  // file when large) goes in part by part.
  output.readBack([&](std::string_view part, bool) { block_.add(part); });
  block_.finish(attempts.status, limitLine(attempts, limitText));
  // Out now, record or not: the block's end is seen as git ends.
  pushStandardOutput();
  recordWrittenBlock(index, attempts, record);
}

} // namespace oxbrel
