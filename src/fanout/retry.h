// What becomes of a run that failed, in both modes: whether it is tried
// again, after which pause, what calls an announced retry off, and the lines
// that tell of it on standard error.
#pragma once

#include "record/run_attempts.h"
#include "process/interrupt_catch.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace oxbrel {

struct FailureRules {
  // How many more times a failed run is run again; 0: never.
  unsigned retries = 0;
  // No run starts after a run that failed (after its retries).
  bool halt = false;
};

// The longest pause before a run is tried again.
inline constexpr std::chrono::seconds MAX_RETRY_PAUSE{60};

// The pause after a run's attempt number attempt (from 1) failed: 1 s, then
// twice the one before, at most MAX_RETRY_PAUSE.
std::chrono::seconds retryPause(unsigned attempt);

// The pause with up to a tenth more, share (from 0 to 1) of that tenth, so
// that runs that failed together do not all come back at once; to the
// millisecond.
std::chrono::milliseconds withJitter(std::chrono::seconds pause, double share);

// A retry decided: the attempt to come (from 2) of how many there may be,
// the pause as the line tells it, and the pause as waited (its random share
// added).
struct Retry {
  unsigned attempt;
  unsigned attempts;
  std::chrono::seconds pause;
  std::chrono::milliseconds wait;
};

// The one question both modes ask once an attempt has ended: is the run to
// be tried again? Only a failed attempt is, while attempts are left, and
// not once the interrupt has come (the user asked the tool to stop).
// Each answer draws its own random share.
std::optional<Retry> retryAfter(const FailureRules& rules, const RunAttempts& attempts);

// Why an announced retry does not happen after all.
enum class CallOff {
  // OXBREL_HALT: another run failed for good, nothing more starts.
  Halted,
  // The interrupt came in the pause.
  Interrupted,
  // The tool failed (a start, a read, a write): nothing more starts.
  Stopped,
  // Its look (OXBREL_ONLY) found the conditions no longer holding.
  PassedOver,
};

// "Trying <entry> again in <pause> s (attempt <n> of <max>)" on standard
// error, the blocks written so far handed to the system first, so a file
// both go to has them in order.
void announceRetry(std::string_view entry, const Retry& retry);

// "Not trying <entry> again (halted|interrupted|stopped|passed over)", the line that
// ends an announced retry that will not happen; pushed behind the blocks
// as the announcement is.
void announceCallOff(std::string_view entry, CallOff reason);

// One at a time: sleeps for wait; false when the interrupt came first.
// Without a catch the interrupt's default action ends the tool meanwhile.
bool pauseUnlessInterrupted(std::chrono::milliseconds wait, const InterruptCatch* interrupt);

} // namespace oxbrel
