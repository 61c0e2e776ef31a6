// POSIX: the path kept in a static buffer, so the handler neither allocates
// nor reads a string the main thread may be changing.
#include "common/signal_leftover.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace oxbrel {
namespace {

struct Leftover {
  // A longer path could not have been created: open refuses it.
  char path[PATH_MAX];
  // 0 while the bytes change.
  volatile std::sig_atomic_t noted = 0;
};
Leftover leftovers[SIGNAL_LEFTOVER_SLOTS];

} // namespace

std::size_t noteSignalLeftover(const std::string& path) {
  if (path.size() >= PATH_MAX)
    return SIGNAL_LEFTOVER_SLOTS;
  for (std::size_t slot = 0; slot < SIGNAL_LEFTOVER_SLOTS; ++slot) {
    Leftover& leftover = leftovers[slot];
    if (leftover.noted != 0)
      continue;
    std::copy(path.begin(), path.end(), leftover.path);
    leftover.path[path.size()] = '\0';
    leftover.noted = 1;
    return slot;
  }
  return SIGNAL_LEFTOVER_SLOTS;
}

void forgetSignalLeftover(std::size_t slot) {
  if (slot < SIGNAL_LEFTOVER_SLOTS)
    leftovers[slot].noted = 0;
}

void removeSignalLeftover() noexcept {
  for (Leftover& leftover : leftovers)
    if (leftover.noted != 0)
      ::unlink(leftover.path);
}

} // namespace oxbrel
