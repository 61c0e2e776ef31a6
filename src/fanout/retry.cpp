// Retries' line and their randomness.
#include "fanout/retry.h"

#include "common/output.h"

#include <random>

namespace oxbrel {

// Formats a retry notice without a line end, which announceRetry adds when writing it, and
// separately draws random shares from one generator kept between calls.
std::string retryLine(std::string_view entry, std::chrono::seconds pause, unsigned attempt,
                      unsigned attempts) {
  std::string line = "Trying ";
  line += entry;
  // For example, 5 s before the second of 4 gives "again in 5 s (attempt 2 of 4)".
  line += " again in " + std::to_string(pause.count()) + " s (attempt " +
          std::to_string(attempt) + " of " + std::to_string(attempts) + ")";
  return line;
}

void announceRetry(std::string_view entry, std::chrono::seconds pause, unsigned attempt,
                   unsigned attempts) {
  pushStandardOutputQuietly();
  writeError(retryLine(entry, pause, attempt, attempts) + "\n");
}

double jitterShare() {
  // Seeded once per tool: tools started together still differ.
  static std::minstd_rand generator{std::random_device{}()};
  // Each draw advances the shared generator without a lock, so calls from several threads must not
  // overlap.
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

} // namespace oxbrel
