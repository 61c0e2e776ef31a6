// The platform-independent half of a captured run: what to keep of the output.
#include "fanout/captured_run_reader.h"

#include <algorithm>

namespace oxbrel {

// Reads until readBlock reports the end of data (0). Blocks go straight into
// the output buffer; once the limit is reached the rest is read and dropped,
// so the child never blocks on a full pipe.
void collectOutput(ByteBuffer& output, std::uint32_t outputLimit,
                   const std::function<std::size_t(char*, std::size_t)>& readBlock) {
  std::size_t remaining = outputLimit;
  while (remaining > 0) {
    const std::size_t blockSize = std::min<std::size_t>(remaining, OUTPUT_BLOCK_SIZE);
    const std::size_t got = readBlock(output.reserveTail(blockSize), blockSize);
    if (got == 0)
      return;
    output.commit(got);
    remaining -= got;
  }
  char discard[OUTPUT_BLOCK_SIZE];
  while (readBlock(discard, sizeof discard) != 0) {
  }
}

} // namespace oxbrel
