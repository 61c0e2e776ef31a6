// POSIX (Linux): the calling thread's affinity, which a child inherits.
#include "support/processor_affinity.h"

#include <sched.h>

#include <stdexcept>

namespace oxbrel::test {

// Narrows the calling thread to its first two allowed processors and restores the saved set on
// destruction, which must therefore happen on the same thread.
struct TwoProcessors::Saved {
  cpu_set_t previous;
};

TwoProcessors::TwoProcessors() : saved_(std::make_unique<Saved>()) {
  if (::sched_getaffinity(0, sizeof saved_->previous, &saved_->previous) != 0)
    throw std::runtime_error("sched_getaffinity failed");
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  // Picks only from processors already allowed: from 2, 5 and 7 it keeps 2 and 5. With just one
  // allowed, that one stays.
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &saved_->previous)) {
      CPU_SET(cpu, &narrowed);
      ++kept;
    }
  if (::sched_setaffinity(0, sizeof narrowed, &narrowed) != 0)
    throw std::runtime_error("sched_setaffinity failed");
}

TwoProcessors::~TwoProcessors() {
  ::sched_setaffinity(0, sizeof saved_->previous, &saved_->previous);
}

int TwoProcessors::before() const { return CPU_COUNT(&saved_->previous); }

} // namespace oxbrel::test
