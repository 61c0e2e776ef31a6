// POSIX: SIGINT, SIGTERM and SIGHUP handled alike, through the one catch
// every mode shares (signal_catch.h); the running git gets what the tool
// passes on from its run's loop (caught_run_posix, time_limit_posix).
#include "process/interrupt_catch.h"

#include "common/posix.h"
#include "process/signal_catch.h"

#include <memory>

namespace oxbrel {
namespace {

// The catch of the runs one at a time, for as long as the InterruptCatch.
std::unique_ptr<SignalCatch> oneAtATime;

} // namespace

InterruptCatch::InterruptCatch() {
  oneAtATime = std::make_unique<SignalCatch>();
  handling_ = true;
}

InterruptCatch::~InterruptCatch() { oneAtATime.reset(); }

bool InterruptCatch::caught() const { return caughtSignal() != 0; }

void InterruptCatch::endAsCaught() const {
  const int signal = caughtSignal();
  endBySignal(signal != 0 ? signal : SIGINT);
}

void endAsInterrupted() {
  const int signal = caughtSignal();
  endBySignal(signal != 0 ? signal : SIGINT);
}

} // namespace oxbrel
