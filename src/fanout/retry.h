// What becomes of a run that failed, in both modes: tried again after a
// pause, and whether later runs start at all.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace oxbrel {

struct FailureRules {
  // How many more times a failed run is run again; 0: never.
  unsigned retries = 0;
  // No run starts after a run that failed (after its retries).
  bool halt = false;
};

// "Trying <entry> again in <pause> s (attempt <n> of <max>)": attempt is
// the one to come, attempts how many there may be in all.
std::string retryLine(std::string_view entry, std::chrono::seconds pause, unsigned attempt,
                      unsigned attempts);

// The retry's line on standard error, the blocks written so far handed to
// the system first, so a screen both go to shows them in order.
void announceRetry(std::string_view entry, std::chrono::seconds pause, unsigned attempt,
                   unsigned attempts);

// A share from 0 to 1 of the pause's random part, different each time.
double jitterShare();

} // namespace oxbrel
