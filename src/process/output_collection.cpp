// How a child's output is taken from its pipe, whatever the pipe.
#include "process/output_collection.h"

#include <algorithm>

namespace oxbrel {

void collectOutput(HeldOutput& output, const ReadBlock& readBlock) {
  for (;;) {
    const std::size_t got = readBlock(output.reserveTail(OUTPUT_BLOCK_SIZE), OUTPUT_BLOCK_SIZE);
    if (got == 0)
      return;
    output.commit(got);
  }
}

std::size_t readWatchedOutput(HeldOutput& output, ReadMode mode, std::size_t window,
                              char* scratch, const ReadBlock& readBlock) {
  if (mode == ReadMode::Discard)
    return readBlock(scratch, WATCH_READ_SIZE);
  const std::size_t room = mode == ReadMode::Unlimited || mode == ReadMode::Stream
                               ? WATCH_READ_SIZE
                               : std::min(WATCH_READ_SIZE, window - output.size());
  if (output.spare() >= room) {
    const std::size_t got = readBlock(output.reserveTail(room), room);
    output.commit(got);
    return got;
  }
  // Through scratch, so the buffer grows by what came, not by a read's
  // room: most runs write a line or two, and their read of the end of data
  // would otherwise grow the buffer (to a fresh mapping, by then) for
  // nothing. A large output comes this way once each time its buffer fills.
  const std::size_t got = readBlock(scratch, room);
  output.append({scratch, got});
  return got;
}

void readHeldOutput(HeldOutput& output, std::size_t held, const ReadBlock& readBlock) {
  while (held > 0) {
    const std::size_t room = std::min(held, WATCH_READ_SIZE);
    const std::size_t got = readBlock(output.reserveTail(room), room);
    output.commit(got);
    if (got == 0)
      return;
    held -= got;
  }
}

} // namespace oxbrel
