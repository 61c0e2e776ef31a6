// Shared by both platforms' runCaptured: how the pipe is drained.
#pragma once

#include "fanout/process/captured_run.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace oxbrel {

// readBlock(destination, size) reads at most size bytes and returns how many
// it read, 0 at the end of data; it raises on a read error.
void collectOutput(ByteBuffer& output, OutputLimit outputLimit,
                   const std::function<std::size_t(char*, std::size_t)>& readBlock);

// How many bytes the next read may keep once kept bytes are kept under
// outputLimit: at most one block, 0 when nothing more is to be kept.
std::size_t keepableBlockSize(std::uint64_t kept, OutputLimit outputLimit);

} // namespace oxbrel
