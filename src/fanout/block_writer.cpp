// One project's block on standard output.
#include "fanout/block_writer.h"

#include "common/output.h"

namespace oxbrel {
namespace {

void markTimedOut(ByteBuffer& output, std::string_view limitText) {
  if (!output.empty() && output.view().back() != '\n')
    output.append("\n");
  output.append("Timed out after ");
  output.append(limitText);
  output.append(" s\n");
}

} // namespace

void writeRunBlock(const BlockLabel& label, const std::string& project,
                   const RunAttempts& attempts, ByteBuffer& output, std::string_view limitText,
                   const LineWrite& write) {
  if (attempts.timedOut)
    markTimedOut(output, limitText);
  writeLabelledBlock(label, project, attempts.status, output.view(), write);
}

void writeFinishedRun(const BlockLabel& label, std::size_t index, const std::string& project,
                      const RunAttempts& attempts, ByteBuffer& output,
                      std::string_view limitText, RunRecord* record) {
  if (attempts.isPassedOver()) {
    if (record)
      record->written(index, attempts);
    return;
  }
  writeRunBlock(label, project, attempts, output, limitText,
                [](std::initializer_list<std::string_view> pieces) { writeLine(pieces); });
  if (record) {
    pushStandardOutput();
    record->written(index, attempts);
  }
}

} // namespace oxbrel
