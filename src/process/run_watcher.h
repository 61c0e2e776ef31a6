// Watching several started children at once: their output read as the
// scheduler allows, each waited for at its end of data, none holding up the
// others; and the interrupt caught while they run.
//
// One thread, the caller's, does all of it: set a run's mode (and its
// clock, if it has a time limit) and watch() it right after its start;
// call waitForEnded() again and again, which hands each run back once,
// ended; setMode() a watched run whenever it may be read further (or not at
// all) from then on. A run in Stream mode is read one read at a time:
// waitForEnded returns once one is held, and passOnStreamed hands it on and
// lets the reading go on. The reading itself happens inside
// waitForEnded (POSIX) or on a thread of the watcher's per run (Windows).
#pragma once

#include "common/held_output.h"
#include "process/captured_child.h"
#include "process/output_collection.h"
#include "process/run_clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace oxbrel {

struct WatchedRun {
  explicit WatchedRun(CapturedChild started) : child(std::move(started)) {}

  CapturedChild child;
  HeldOutput output;
  // Set before watch() and afterwards only through RunWatcher::setMode.
  ReadMode mode = ReadMode::Window;
  // Set by the watcher; read them only once waitForEnded has handed the run
  // back.
  std::int32_t status = 0;
  // A read or wait failure; the child may not have been waited for then.
  std::exception_ptr failure;
  // The watcher's own: the pipe is done, the child's exit is awaited.
  bool outputEnded = false;
  // The watcher's own (POSIX): the pipe was widened, once the run read to
  // its end filled it.
  bool pipeWidened = false;
  // The watcher's own (Windows): in Stream mode, a read is held for
  // passOnStreamed, and the reader waits.
  bool streamHeld = false;

  // Set before watch(): the run's time limit, for a Detached child; none:
  // no limit. Kept by the watcher from then on: the time the run is left
  // unread at its window waits for the tool, not for its git, and does not
  // count.
  std::optional<RunClock> clock;

  // Set by the watcher at the run's deadline: its git had exited by then.
  bool exitedInTime = false;

  // The deadline came and what was left of the run was ended; what it wrote
  // from then on was dropped.
  bool pastDeadline() const { return clock && clock->timedOut(); }
  // The run reached its deadline with its git still running, and its group
  // was ended. As status, once waitForEnded has handed it back.
  bool timedOut() const { return pastDeadline() && !exitedInTime; }
  // Its git exited within the limit, but what it left held the output
  // until the limit ended it: status is git's own.
  bool leftoversEnded() const { return pastDeadline() && exitedInTime; }
};

inline constexpr std::size_t LAST_WORDS_SIZE = 4096;

class RunWatcher {
public:
  // Catches the interrupt until the watcher goes away (POSIX: SIGINT,
  // SIGTERM and SIGHUP alike, each unless the tool was started with it
  // ignored; Windows: Ctrl+C and Ctrl+Break), and passes it on at once to
  // every Detached child running or started later (POSIX: the same signal
  // to its group; Windows: its job ended). Interrupted system calls of the
  // tool's own are restarted. A second interrupt ends the tool at once.
  explicit RunWatcher(std::size_t window);
  RunWatcher(const RunWatcher&) = delete;
  RunWatcher& operator=(const RunWatcher&) = delete;
  // Runs still watched are read to their end and thrown away first: their
  // children are never killed.
  ~RunWatcher();

  // Before the first child with a time limit starts: POSIX (Linux) from
  // then on what such children leave is adopted by the tool, so their
  // limits reach it however soon it lost its parent. Nothing on Windows,
  // whose jobs hold everything from the start.
  void prepareLimits();

  // Starts reading the run; it must outlive the watcher or be handed back.
  // Raises "Failed to spawn new process (...)" when it cannot (Windows: no
  // reader thread); the run is then not watched.
  void watch(WatchedRun& run);
  void setMode(WatchedRun& run, ReadMode mode);

  // Hands what a run in Stream mode has read since the last call (one read
  // at most; nothing when none is held yet) to sink, then lets its
  // reading go on; for a run handed back, what it read last. What sink
  // raises goes on, the read bytes dropped.
  void passOnStreamed(WatchedRun& run, const OutputSink& sink);

  // Waits until some watched run has ended (its output read to the end and
  // its child waited for, or a failure), a run in Stream mode holds a read,
  // an interrupt came, or the timeout
  // (none: no limit) passed. A run's time left unread at its window does
  // not count toward its deadline. A run reaching its deadline meanwhile has its
  // group ended (POSIX: SIGTERM and SIGCONT to its group and to its tree,
  // everything its git started wherever it went (child_tree.h), then
  // SIGKILL KILL_GRACE later to what is left, after which the pipe is no
  // longer waited for; Windows: its job ended) and ends once its child has;
  // a git that had exited by then keeps its status (leftoversEnded).
  // Returns the runs that ended since the last call; they are no longer
  // watched.
  std::vector<WatchedRun*> waitForEnded(std::optional<std::chrono::milliseconds> timeout);

  bool interrupted() const;

  // The caller's thread was busy elsewhere for so long (writing a block to
  // a slow reader). POSIX, where the reading happens in waitForEnded, read
  // no run meanwhile: that time does not count toward any deadline, as a
  // run held at its window. Windows' readers read on: nothing changes.
  void notWatchedFor(std::chrono::steady_clock::duration away);

  // Bytes for standard error when a second interrupt ends the tool at once
  // (the erasing of a status line); up to LAST_WORDS_SIZE of them are kept.
  void setLastWords(std::string_view bytes);

  struct State;

private:
  std::unique_ptr<State> state_;
};

} // namespace oxbrel
