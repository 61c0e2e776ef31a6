// Running one program with its standard output and standard error captured.
#pragma once

#include "common/held_output.h"
#include "process/captured_child.h"
#include "process/output_collection.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace oxbrel {

struct CapturedRun {
  // The exit code bit for bit; a code with its high bit set is negative.
  // On POSIX a child killed by a signal gives minus the signal number.
  std::int32_t status = 0;
  // Standard output and standard error as they reached the one pipe.
  HeldOutput output;
};

// Starts program (a full path from findProgram) with commandVector as its
// arguments, in workingDirectory (the tool's own when empty), with the tool's
// standard input, with environment. Keeps all of its output, then waits for
// the child. Raises when the pipe cannot be
// made or read, the child cannot be started, or waited for.
CapturedRun runCaptured(const std::filesystem::path& program,
                        const std::vector<std::string>& commandVector,
                        const std::string& workingDirectory,
                        const ChildEnvironment& environment);

// runCaptured handing each read (at most WATCH_READ_SIZE bytes) to sink
// instead of keeping it: the run's output stays empty. The child is Grouped.
// When sink or a read raises, the child's group (on POSIX the child) is
// asked to end and waited for, and the failure goes on.
CapturedRun runStreamed(const std::filesystem::path& program,
                        const std::vector<std::string>& commandVector,
                        const std::string& workingDirectory,
                        const ChildEnvironment& environment, const OutputSink& sink);

// What a streamed run does with its child when its output cannot go on:
// the child's group is asked to end and the child waited for, whatever
// fails meanwhile (the failure on its way up is what counts).
void endStreamedChild(CapturedChild& child) noexcept;

} // namespace oxbrel
