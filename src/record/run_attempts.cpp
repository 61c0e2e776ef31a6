// A run's attempts, filled as they start and end.
#include "record/run_attempts.h"

namespace oxbrel {

void RunAttempts::began(std::chrono::steady_clock::time_point now,
                        std::chrono::system_clock::time_point wall) {
  if (count++ == 0) {
    started = wall;
    since = now;
  }
}

void RunAttempts::ended(std::chrono::steady_clock::time_point now, std::int32_t gitStatus,
                        bool limitEnded, bool interruptCame) {
  took = now - since;
  // The one rule of a run's status: a git that ended cleanly just as its
  // limit came was still cut short.
  status = limitEnded && gitStatus == 0 ? 1 : gitStatus;
  timedOut = limitEnded;
  interrupted = interruptCame;
}

void RunAttempts::passedOver() {
  if (count > 0)
    --count;
  passed = count == 0;
}

RunResult RunAttempts::result() const {
  if (passed)
    return RunResult::PassedOver;
  // A git that exited 0 did its work, interrupt or not: run again, a
  // commit or a stash pop would be repeated.
  if (status == 0)
    return RunResult::Ok;
  if (timedOut)
    return RunResult::TimedOut;
  return interrupted ? RunResult::Interrupted : RunResult::Failed;
}

} // namespace oxbrel
