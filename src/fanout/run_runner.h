// The seam under the scheduler: what it asks of whoever starts, watches and
// ends the runs. The real runner (process_runner) starts git through
// CapturedChild and waits through RunWatcher; a test's runner plays out a
// history of its own, with no process and no sleep.
//
// The protocol, all on the scheduler's one thread: start() an entry's
// attempt (it may raise); from then on setMode() it whenever it may be read
// further or not at all; call waitForEnded() again and again, which hands
// each started attempt back once, ended, with its status and output; an
// entry may be started again (a retry) only after it was handed back. The
// clock is the runner's: every moment the scheduler acts on comes from
// now(), so a test runner drives time.
#pragma once

#include "common/held_output.h"
#include "process/output_collection.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {

// An attempt as it ended.
struct EndedAttempt {
  // The entry's place in the list.
  std::size_t index = 0;
  // git's status, bit for bit as CapturedChild::wait gives it.
  std::int32_t status = 0;
  // Its time limit ended it.
  bool timedOut = false;
  // Its git exited within the limit, which ended what it left running.
  bool leftoversEnded = false;
  // Reading or waiting failed; no block of it is written.
  std::exception_ptr failure;
  // What git wrote (as far as its mode let it be kept).
  HeldOutput output;
};

class RunRunner {
public:
  using Clock = std::chrono::steady_clock;

  virtual ~RunRunner() = default;

  virtual Clock::time_point now() const = 0;
  virtual std::chrono::system_clock::time_point wallNow() const = 0;

  // Starts an attempt of the entry at index in project, read as mode says.
  // Raises StartShortage when the system ran out of something a run that
  // ends gives back, and any other start failure as itself; nothing of the
  // attempt is left running then.
  virtual void start(std::size_t index, const std::string& project, ReadMode mode) = 0;
  // A started attempt not yet handed back is read as mode says from now on.
  virtual void setMode(std::size_t index, ReadMode mode) = 0;
  // Waits until some started attempt has ended, one in Stream mode holds a
  // read, the interrupt came, or the timeout (none: no limit) passed;
  // returns the attempts ended since the last call.
  virtual std::vector<EndedAttempt> waitForEnded(std::optional<std::chrono::milliseconds> timeout) = 0;
  // Hands what a started attempt in Stream mode has read since the last
  // call (nothing when no read is held, or once it was handed back) to
  // sink, and lets its reading go on. When sink raises, the attempt's git
  // is asked to end (its output can go nowhere) and the failure goes on.
  virtual void passOnStreamed(std::size_t index, const OutputSink& sink) = 0;
  // Whether the interrupt has come (it was passed on to the runs going).
  virtual bool interrupted() const = 0;
  // The scheduler was busy for away (writing a block) and read nothing:
  // not the runs' time to lose to a limit.
  virtual void notWatchedFor(Clock::duration away) = 0;
  // What standard error gets if a second interrupt ends the tool at once.
  virtual void setLastWords(std::string_view bytes) = 0;
};

} // namespace oxbrel
