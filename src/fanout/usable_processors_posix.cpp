// POSIX: the process's affinity mask, as sched_getaffinity gives it.
#include "fanout/usable_processors.h"

#include <cerrno>
#include <cstddef>
#include <sched.h>
#include <thread>

namespace oxbrel {

unsigned usableProcessors() {
  // A fixed cpu_set_t holds 1024 processors; past that the call fails with
  // EINVAL and a larger set is asked for.
  for (std::size_t processors = CPU_SETSIZE; processors <= (std::size_t{1} << 20); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(processors);
    if (set == nullptr)
      break;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    const bool known = ::sched_getaffinity(0, size, set) == 0;
    const int count = known ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (known)
      return static_cast<unsigned>(count);
    if (errno != EINVAL)
      break;
  }
  return std::thread::hardware_concurrency();
}

} // namespace oxbrel
