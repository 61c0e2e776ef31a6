// A run's attempts as one value: filled by whichever mode ran it, as each
// attempt starts and ends, and read by the record and the block.
#pragma once

#include <chrono>
#include <cstdint>

namespace oxbrel {

// What became of a run whose block was written, as the record names it.
enum class RunResult : unsigned char { Ok, Failed, TimedOut, Interrupted };

struct RunAttempts {
  // The wall clock at its first start, and from then (steady) to its last
  // end, pauses between attempts included.
  std::chrono::system_clock::time_point started{};
  std::chrono::steady_clock::time_point since{};
  std::chrono::steady_clock::duration took{};
  // How often git was started for it.
  unsigned count = 0;
  // The last attempt's: git's status as the block uses it, whether its time
  // limit ended it, and whether the interrupt had come when it ended.
  std::int32_t status = 0;
  bool timedOut = false;
  bool interrupted = false;
  // The last attempt's git exited within its limit, which then ended what
  // it left holding the output: the result stays git's.
  bool leftoversEnded = false;

  // An attempt started at now (wall: the wall clock then); the first sets
  // the run's start.
  void began(std::chrono::steady_clock::time_point now,
             std::chrono::system_clock::time_point wall);
  // The attempt started last ended at now with git's status.
  void ended(std::chrono::steady_clock::time_point now, std::int32_t gitStatus, bool limitEnded,
             bool interruptCame);

  // The run counts as failed, for the record, a retry and a halt alike.
  bool failed() const { return status != 0; }
  RunResult result() const;
};

} // namespace oxbrel
