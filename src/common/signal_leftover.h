// The temporary files a signal that ends the tool must not leave behind
// (the failed list's and the record's, until each is renamed into place).
// The handlers that end the tool at once remove them first.
#pragma once

#include <cstddef>
#include <string>

namespace oxbrel {

// How many files may be noted at once.
inline constexpr std::size_t SIGNAL_LEFTOVER_SLOTS = 4;

// Notes the file (main thread) and returns its slot, or
// SIGNAL_LEFTOVER_SLOTS when every slot is taken or the path is too long
// to have been created.
std::size_t noteSignalLeftover(const std::string& path);
// Forgets the file of that slot: it was renamed into place or removed.
void forgetSignalLeftover(std::size_t slot);
// Removes every noted file. Callable from a signal handler (POSIX:
// async-signal-safe) or a console control handler's thread (Windows).
void removeSignalLeftover() noexcept;

} // namespace oxbrel
