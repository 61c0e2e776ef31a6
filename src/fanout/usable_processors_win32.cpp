// Win32: the process affinity mask of its processor group.
#include "fanout/usable_processors.h"

#include "common/win32.h"

#include <bit>
#include <cstdint>
#include <thread>

namespace oxbrel {

unsigned usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // Both masks are 0 when the process has threads in several processor
  // groups; the machine's count stands then.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  return std::thread::hardware_concurrency();
}

} // namespace oxbrel
