// One project's block on standard output.
#include "fanout/block_writer.h"

#include "common/output.h"
#include "fanout/git_command.h"

namespace oxbrel {
namespace {

void writeBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                const HeldOutput& output) {
  writeLabelledBlock(label, project, status, output,
                     BlockWrites{[](std::initializer_list<std::string_view> pieces) { writeLine(pieces); },
                                 [](std::initializer_list<std::string_view> pieces) {
                                   writePieces(pieces);
                                 }});
}

void markTimedOut(HeldOutput& output, std::string_view limitText) {
  if (!output.empty() && output.back() != '\n')
    output.append("\n");
  output.append("Timed out after ");
  output.append(limitText);
  output.append(" s\n");
}

} // namespace

void writeFinishedRun(const BlockLabel& label, std::size_t index, const std::string& project,
                      const RunAttempts& attempts, HeldOutput& output,
                      std::string_view limitText, RunRecord* record) {
  try {
    if (attempts.timedOut)
      markTimedOut(output, limitText);
    writeBlock(label, project, attempts.status, output);
  } catch (HeldOutputFailure& failure) {
    failure.addFollowing(runFailurePlace(project));
    throw;
  }
  if (record) {
    pushStandardOutput();
    record->written(index, attempts);
  }
}

} // namespace oxbrel
