// How a child's output is taken from its pipe, whatever the pipe.
#include "process/output_collection.h"

#include <algorithm>

namespace oxbrel {

std::size_t keepableBlockSize(std::uint64_t kept, OutputLimit outputLimit) {
  if (outputLimit == NO_OUTPUT_LIMIT)
    return OUTPUT_BLOCK_SIZE;
  if (kept >= outputLimit)
    return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(outputLimit - kept, OUTPUT_BLOCK_SIZE));
}

// Blocks go straight into the output buffer; once the limit is reached the
// rest is read and dropped, so the child never blocks on a full pipe.
void collectOutput(ByteBuffer& output, OutputLimit outputLimit, const ReadBlock& readBlock) {
  std::uint64_t kept = 0;
  while (const std::size_t blockSize = keepableBlockSize(kept, outputLimit)) {
    const std::size_t got = readBlock(output.reserveTail(blockSize), blockSize);
    if (got == 0)
      return;
    output.commit(got);
    kept += got;
  }
  char discard[OUTPUT_BLOCK_SIZE];
  while (readBlock(discard, sizeof discard) != 0) {
  }
}

std::size_t readWatchedOutput(ByteBuffer& output, ReadMode mode, std::size_t window,
                              char* scratch, const ReadBlock& readBlock) {
  if (mode == ReadMode::Discard)
    return readBlock(scratch, WATCH_READ_SIZE);
  const std::size_t room = mode == ReadMode::Unlimited
                               ? WATCH_READ_SIZE
                               : std::min(WATCH_READ_SIZE, window - output.size());
  const std::size_t got = readBlock(output.reserveTail(room), room);
  output.commit(got);
  return got;
}

void readHeldOutput(ByteBuffer& output, std::size_t held, const ReadBlock& readBlock) {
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
