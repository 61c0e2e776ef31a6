// The retry policy of both modes, and its lines.
#include "fanout/retry.h"

#include "common/output.h"

#include <algorithm>
#include <random>
#include <string>
#include <thread>

namespace oxbrel {
namespace {

// A share from 0 to 1 of the pause's random part, different each time.
double jitterShare() {
  // Seeded once per tool: tools started together still differ.
  static std::minstd_rand generator{std::random_device{}()};
  // Each draw advances the shared generator without a lock, so calls from several threads must not
  // overlap.
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// Out behind the blocks written so far, so a file that standard output and
// standard error both go to keeps them in order.
void writeRetryLine(const std::string& line) {
  pushStandardOutputQuietly();
  writeError(line + "\n");
}

// How often a pause looks for the interrupt: soon enough for a person, and
// the catch has no wait of its own to wake.
constexpr std::chrono::milliseconds INTERRUPT_LOOK{20};

} // namespace

std::chrono::seconds retryPause(unsigned attempt) {
  // Past 2^6 s the cap holds anyway; the shift stays small.
  const unsigned doublings = std::min(attempt == 0 ? 0u : attempt - 1, 6u);
  return std::min(std::chrono::seconds(1LL << doublings), MAX_RETRY_PAUSE);
}

std::chrono::milliseconds withJitter(std::chrono::seconds pause, double share) {
  const double clamped = std::clamp(share, 0.0, 1.0);
  const auto base = std::chrono::duration_cast<std::chrono::milliseconds>(pause);
  return base + std::chrono::milliseconds(
                    static_cast<long long>(static_cast<double>(base.count()) * clamped / 10.0));
}

std::optional<Retry> retryAfter(const FailureRules& rules, const RunAttempts& attempts) {
  if (!attempts.failed() || attempts.interrupted || attempts.count > rules.retries)
    return std::nullopt;
  const std::chrono::seconds pause = retryPause(attempts.count);
  return Retry{attempts.count + 1, rules.retries + 1, pause, withJitter(pause, jitterShare())};
}

void announceRetry(std::string_view entry, const Retry& retry) {
  std::string line = "Trying ";
  line += entry;
  line += " again in " + std::to_string(retry.pause.count()) + " s (attempt " +
          std::to_string(retry.attempt) + " of " + std::to_string(retry.attempts) + ")";
  writeRetryLine(line);
}

void announceCallOff(std::string_view entry, CallOff reason) {
  std::string line = "Not trying ";
  line += entry;
  switch (reason) {
  case CallOff::Halted:
    line += " again (halted)";
    break;
  case CallOff::Interrupted:
    line += " again (interrupted)";
    break;
  case CallOff::Stopped:
    line += " again (stopped)";
    break;
  case CallOff::PassedOver:
    line += " again (passed over)";
    break;
  }
  writeRetryLine(line);
}

bool pauseUnlessInterrupted(std::chrono::milliseconds wait, const InterruptCatch* interrupt) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (interrupt != nullptr && interrupt->caught())
      return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until)
      return true;
    std::this_thread::sleep_for(
        interrupt != nullptr ? std::min<std::chrono::steady_clock::duration>(until - now,
                                                                             INTERRUPT_LOOK)
                             : until - now);
  }
}

} // namespace oxbrel
