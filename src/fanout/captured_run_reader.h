// Shared by both platforms' runCaptured: how the pipe is drained.
#pragma once

#include "fanout/captured_run.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace oxbrel {

// readBlock(destination, size) reads at most size bytes and returns how many
// it read, 0 at the end of data; it raises on a read error.
void collectOutput(ByteBuffer& output, std::uint32_t outputLimit,
                   const std::function<std::size_t(char*, std::size_t)>& readBlock);

} // namespace oxbrel
