// POSIX only: letting a pipe hold more than the system's default, so that a
// child writing fast runs on while the watcher's reads catch up, instead of
// the two taking turns on a full pipe. Used by run_watcher_posix.cpp;
// pipe_capacity_linux.cpp on Linux, pipe_capacity_posix.cpp (nothing to do)
// elsewhere.
#pragma once

#include <cstddef>

namespace oxbrel {

// What the pipe of the run read to its end may hold: the most an
// unprivileged process may ask for by default on Linux.
inline constexpr std::size_t WIDE_PIPE_CAPACITY = 1 << 20;

// Best effort: a pipe that cannot grow (over the user's share of pipe
// memory, or a system without the request) keeps its size.
void widenPipe(int fd) noexcept;

} // namespace oxbrel
