// POSIX: the path kept in a static buffer, so the handler neither allocates
// nor reads a string the main thread may be changing.
#include "common/signal_leftover.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace oxbrel {
namespace {

// A longer path could not have been created: open refuses it.
char leftoverPath[PATH_MAX];
// 0 while the bytes change.
volatile std::sig_atomic_t leftoverNoted = 0;

} // namespace

void noteSignalLeftover(const std::string& path) {
  leftoverNoted = 0;
  if (path.size() >= sizeof leftoverPath)
    return;
  std::copy(path.begin(), path.end(), leftoverPath);
  leftoverPath[path.size()] = '\0';
  leftoverNoted = 1;
}

void forgetSignalLeftover() { leftoverNoted = 0; }

void removeSignalLeftover() noexcept {
  if (leftoverNoted != 0)
    ::unlink(leftoverPath);
}

} // namespace oxbrel
