// How a child's output is taken from its pipe, whatever the pipe: all of it
// for a captured run, and one read at a time as the watcher's mode allows.
#pragma once

#include "common/held_output.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace oxbrel {

// readBlock(destination, size) reads at most size bytes and returns how many
// it read, 0 at the end of data; it raises on a read error.
using ReadBlock = std::function<std::size_t(char* destination, std::size_t size)>;

// Where a streamed run's output goes, one read at a time as it comes, instead
// of being kept; it raises when it cannot take the bytes.
using OutputSink = std::function<void(std::string_view bytes)>;

// What one read of a captured run's pipe asks for.
inline constexpr std::size_t OUTPUT_BLOCK_SIZE = 4096;

// Reads until readBlock reports the end of data, keeping all of it in
// output, one block at a time.
void collectOutput(HeldOutput& output, const ReadBlock& readBlock);

// How much of a watched run's output is taken now.
enum class ReadMode {
  Window,    // up to the watcher's window, then left unread
  Unlimited, // everything
  Discard,   // everything, thrown away (no block will be written)
  Stream,    // everything, one read at a time, each passed on before the next
};

// What one read of a watched pipe asks for at most: more than a pipe's
// buffer, so a full pipe empties in one read.
inline constexpr std::size_t WATCH_READ_SIZE = 65536;

// One read of a watched run's pipe, the step both platforms' watchers take:
// into output (for Window no further than window bytes in all, so output
// must hold fewer), or into scratch (WATCH_READ_SIZE bytes) and dropped for
// Discard; into output through scratch when output has not the room.
// Stream reads as Unlimited.
// Returns what readBlock returned: 0 at the end of data.
std::size_t readWatchedOutput(HeldOutput& output, ReadMode mode, std::size_t window,
                              char* scratch, const ReadBlock& readBlock);

// Reads the held bytes a pipe held at a run's deadline into output, all of
// them whatever the mode, and no more: what comes after them was written
// after the deadline. Stops early at the end of data.
void readHeldOutput(HeldOutput& output, std::size_t held, const ReadBlock& readBlock);

} // namespace oxbrel
