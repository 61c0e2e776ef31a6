// One project's block on standard output.
#include "fanout/block_writer.h"

#include "common/output.h"

namespace oxbrel {

void writeBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                std::string_view output) {
  writeLabelledBlock(label, project, status, output,
                     [](std::initializer_list<std::string_view> pieces) { writeLine(pieces); });
}

void markTimedOut(std::int32_t& status, ByteBuffer& output, std::string_view limitText) {
  status = timedOutStatus(status);
  if (!output.empty() && output.view().back() != '\n')
    output.append("\n");
  output.append(timedOutLine(limitText));
}

std::int32_t timedOutStatus(std::int32_t status) {
  // A git that ended cleanly just as the limit came was still cut short.
  return status == 0 ? 1 : status;
}

std::string timedOutLine(std::string_view limitText) {
  return "Timed out after " + std::string(limitText) + " s\n";
}

void writeFinishedRun(const BlockLabel& label, FinishedRun run, std::string_view limitText,
                      RunRecord* record) {
  if (run.timedOut)
    markTimedOut(run.status, run.output, limitText);
  writeBlock(label, run.project, run.status, run.output.view());
  recordFinishedRun(run, record);
}

void recordFinishedRun(const FinishedRun& run, RunRecord* record) {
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
