// A run whose block goes out as its git writes.
#include "fanout/streamed_run.h"

#include "common/output.h"

namespace oxbrel {

StreamedRun::StreamedRun(const BlockLabel& label, const std::string& project,
                         std::function<void()> beforeBytes)
    : beforeBytes_(std::move(beforeBytes)),
      lines_([this](std::initializer_list<std::string_view> pieces) {
        if (beforeBytes_)
          beforeBytes_();
        writeLine(pieces);
      }),
      bytes_([this](std::string_view bytes) {
        if (beforeBytes_)
          beforeBytes_();
        writeBytes(bytes);
      }),
      block_(label, project, lines_, bytes_), sink_([this](std::string_view bytes) {
        try {
          block_.add(bytes);
          pushStandardOutput();
        } catch (...) {
          writeFailed_ = true;
          throw;
        }
      }) {}

void StreamedRun::finish(FinishedRun run, std::string_view limitText, RunRecord* record) {
  block_.add(run.output.view());
  block_.finish(run.status, run.timedOut, limitText);
  // Out now, record or not: the block's end is seen as git ends.
  pushStandardOutput();
  if (run.timedOut)
    run.status = timedOutStatus(run.status);
  recordFinishedRun(run, record);
}

} // namespace oxbrel
