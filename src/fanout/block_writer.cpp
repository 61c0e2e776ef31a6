// One project's block on standard output.
#include "fanout/block_writer.h"

#include "common/output.h"
#include "fanout/git_command.h"

namespace oxbrel {
namespace {

// The limit's line after what came, on a line of its own.
void markLimit(HeldOutput& output, std::string_view line) {
  // Output "abc" gets a line feed first, so the limit's line does not run on from it; empty output
  // or output already ending in a line feed gets none.
  if (!output.empty() && output.back() != '\n')
    output.append("\n");
  output.append(line);
}

} // namespace

std::string limitLine(const RunAttempts& attempts, std::string_view limitText) {
  // Tested first, so an attempt with both flags set gets the timeout line alone.
  if (attempts.timedOut)
    return "Timed out after " + std::string(limitText) + " s\n";
  if (attempts.leftoversEnded)
    return "Ended what git left running after " + std::string(limitText) + " s\n";
  return {};
}

void recordWrittenBlock(std::size_t index, const RunAttempts& attempts, RunRecord* record) {
  if (record) {
    // If this throws, written() is not reached and the entry keeps its NotWritten state, which
    // leftToDo() includes.
    pushStandardOutput();
    record->written(index, attempts);
  }
}

void writeRunBlock(const BlockLabel& label, const std::string& project,
                   const RunAttempts& attempts, HeldOutput& output, std::string_view limitText,
                   const BlockWrites& write) {
  try {
    // The line goes into output itself, so a second call with the same output would add it again.
    if (const std::string line = limitLine(attempts, limitText); !line.empty())
      markLimit(output, line);
    writeLabelledBlock(label, project, attempts.status, output, write);
  } catch (HeldOutputFailure& failure) {
    // The failure is caught by reference and rethrown as the same object, so the place added here
    // travels on with it.
    failure.addFollowing(runFailurePlace(project));
    throw;
  }
}

bool recordPassedOver(std::size_t index, const RunAttempts& attempts, RunRecord* record) {
  if (!attempts.isPassedOver())
    return false;
  if (record)
    record->written(index, attempts);
  return true;
}

void writeFinishedRun(const BlockLabel& label, std::size_t index, const std::string& project,
                      const RunAttempts& attempts, HeldOutput& output,
                      std::string_view limitText, RunRecord* record) {
  // Comes before any writing, so a run passed over puts nothing on standard output. The answer is
  // true even without a record, and the block is left out then too.
  if (recordPassedOver(index, attempts, record))
    return;
  writeRunBlock(label, project, attempts, output, limitText,
                BlockWrites{[](std::initializer_list<std::string_view> pieces) { writeLine(pieces); },
                            [](std::initializer_list<std::string_view> pieces) {
                              writePieces(pieces);
                            }});
  recordWrittenBlock(index, attempts, record);
}

} // namespace oxbrel
