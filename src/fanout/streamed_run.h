// A run whose block goes to standard output as its git writes (OXBREL_STREAM),
// out to the system at each read, the same step for both modes.
#pragma once

#include "common/held_output.h"
#include "record/run_record.h"
#include "fanout/block_writer.h"
#include "fanout/streamed_block.h"
#include "process/output_collection.h"

#include <functional>
#include <string>
#include <string_view>

namespace oxbrel {

class StreamedRun {
public:
  StreamedRun(const BlockLabel& label, const std::string& project);
  StreamedRun(const StreamedRun&) = delete;
  StreamedRun& operator=(const StreamedRun&) = delete;

  // What the captured run hands each read to: into the block, and what
  // went out handed to the system at once. Raises when it cannot be
  // written.
  const OutputSink& sink() const { return sink_; }
  // Whether a failure on its way up came from writing the block: the
  // output's, not the project's.
  bool writeFailed() const { return writeFailed_; }

  // The run at index ended: the rest of its block, output first (what was
  // held rather than handed on: all of an attempt that was not streamed),
  // out to the system, then record told, as writeFinishedRun does; a run
  // passed over has no block.
  void finish(std::size_t index, const RunAttempts& attempts, const HeldOutput& output,
              std::string_view limitText, RunRecord* record);

private:
  bool writeFailed_ = false;
  LineWrite lines_;
  ByteWrite bytes_;
  StreamedBlock block_;
  OutputSink sink_;
};

} // namespace oxbrel
