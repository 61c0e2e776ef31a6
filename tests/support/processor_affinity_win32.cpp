// Win32: the process affinity mask, which a child inherits.
#include "support/processor_affinity.h"

#include <windows.h>

#include <bit>
#include <stdexcept>

namespace oxbrel::test {

// Saves the process's affinity mask, narrows it to the two lowest set bits and puts the saved mask
// back on destruction; before() counts the saved bits.
struct TwoProcessors::Saved {
  DWORD_PTR previous = 0;
};

TwoProcessors::TwoProcessors() : saved_(std::make_unique<Saved>()) {
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &saved_->previous, &system))
    throw std::runtime_error("GetProcessAffinityMask failed");
  DWORD_PTR narrowed = 0;
  // A mask of 10110 in binary narrows to 00110. With fewer than two bits set, the loop ends when
  // the shift pushes the bit out, leaving zero.
  for (DWORD_PTR bit = 1, kept = 0; bit != 0 && kept < 2; bit <<= 1)
    if (saved_->previous & bit) {
      narrowed |= bit;
      ++kept;
    }
  if (!SetProcessAffinityMask(GetCurrentProcess(), narrowed))
    throw std::runtime_error("SetProcessAffinityMask failed");
}

TwoProcessors::~TwoProcessors() { SetProcessAffinityMask(GetCurrentProcess(), saved_->previous); }

int TwoProcessors::before() const {
  return std::popcount(static_cast<unsigned long long>(saved_->previous));
}

} // namespace oxbrel::test
