// One project's block on standard output.
#include "fanout/block_writer.h"

#include "common/output.h"

namespace oxbrel {

void writeBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                std::string_view output) {
  writeLabelledBlock(label, project, status, output,
                     [](std::initializer_list<std::string_view> pieces) { writeLine(pieces); });
}

namespace {

// The limit's line after what came, on a line of its own.
void appendLimitLine(ByteBuffer& output, std::string_view opening, std::string_view limitText) {
  if (!output.empty() && output.view().back() != '\n')
    output.append("\n");
  output.append(opening);
  output.append(limitText);
  output.append(" s\n");
}

} // namespace

void markTimedOut(std::int32_t& status, ByteBuffer& output, std::string_view limitText) {
  // A git that ended cleanly just as the limit came was still cut short.
  if (status == 0)
    status = 1;
  appendLimitLine(output, "Timed out after ", limitText);
}

void markLeftoversEnded(ByteBuffer& output, std::string_view limitText) {
  appendLimitLine(output, "Ended what git left running after ", limitText);
}

void writeFinishedRun(const BlockLabel& label, FinishedRun run, std::string_view limitText,
                      RunRecord* record) {
  if (run.timedOut)
    markTimedOut(run.status, run.output, limitText);
  else if (run.leftoversEnded)
    markLeftoversEnded(run.output, limitText);
  writeBlock(label, run.project, run.status, run.output.view());
  if (record) {
    pushStandardOutput();
    // A git that exited 0 did its work, interrupt or not: run again, a
    // commit or a stash pop would be repeated.
    record->written(RunOutcome{run.index, run.status != 0,
                               resultOf(run.status, run.timedOut, run.interrupted), run.status, run.attempts,
                               run.started, run.took});
  }
}

} // namespace oxbrel
