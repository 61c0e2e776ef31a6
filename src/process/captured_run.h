// Running one program with its standard output and standard error captured.
#pragma once

#include "common/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace oxbrel {

inline constexpr std::size_t OUTPUT_BLOCK_SIZE = 4096;

// How many bytes of a run's output are kept; NO_OUTPUT_LIMIT keeps all of it,
// however much that is.
using OutputLimit = std::uint64_t;
inline constexpr OutputLimit NO_OUTPUT_LIMIT = std::numeric_limits<OutputLimit>::max();

struct CapturedRun {
  // The exit code bit for bit; a code with its high bit set is negative.
  // On POSIX a child killed by a signal gives minus the signal number.
  std::int32_t status = 0;
  // Standard output and standard error as they reached the one pipe.
  ByteBuffer output;
};

// Starts program (a full path from findProgram) with commandVector as its
// arguments, in workingDirectory (the tool's own when empty), with the tool's
// standard input. Keeps at most outputLimit bytes of output but reads the
// pipe to its end, then waits for the child. Raises when the pipe cannot be
// made or read, the child cannot be started, or waited for.
CapturedRun runCaptured(const std::filesystem::path& program,
                        const std::vector<std::string>& commandVector,
                        const std::string& workingDirectory, OutputLimit outputLimit);

} // namespace oxbrel
