// Running one program with its standard output and standard error captured.
#pragma once

#include "common/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oxbrel {

inline constexpr std::size_t OUTPUT_BLOCK_SIZE = 4096;

struct CapturedRun {
  // The exit code bit for bit; a code with its high bit set is negative.
  // On POSIX a child killed by a signal gives minus the signal number.
  std::int32_t status = 0;
  // Standard output and standard error as they reached the one pipe.
  ByteBuffer output;
};

// Starts commandVector[0] (found by the system's program search) with the
// vector as its arguments, in workingDirectory (the tool's own when empty),
// with the tool's standard input. Keeps at most outputLimit bytes of output
// but reads the pipe to its end, then waits for the child. Raises when the
// pipe cannot be made or read, the child cannot be started, or waited for.
CapturedRun runCaptured(const std::vector<std::string>& commandVector,
                        const std::string& workingDirectory, std::uint32_t outputLimit);

} // namespace oxbrel
