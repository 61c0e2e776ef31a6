// One project's block on standard output.
#include "fanout/block_writer.h"

#include "common/output.h"

namespace oxbrel {
namespace {

void markTimedOut(ByteBuffer& output, std::string_view limitText) {
  if (!output.empty() && output.view().back() != '\n')
    output.append("\n");
  output.append(timedOutLine(limitText));
}

} // namespace

std::string timedOutLine(std::string_view limitText) {
  return "Timed out after " + std::string(limitText) + " s\n";
}

void recordWrittenBlock(std::size_t index, const RunAttempts& attempts, RunRecord* record) {
  if (record) {
    pushStandardOutput();
    record->written(index, attempts);
  }
}

void writeFinishedRun(const BlockLabel& label, std::size_t index, const std::string& project,
                      const RunAttempts& attempts, ByteBuffer& output,
                      std::string_view limitText, RunRecord* record) {
  if (attempts.timedOut)
    markTimedOut(output, limitText);
  writeLabelledBlock(label, project, attempts.status, output.view(),
                     [](std::initializer_list<std::string_view> pieces) { writeLine(pieces); });
  recordWrittenBlock(index, attempts, record);
}

} // namespace oxbrel
