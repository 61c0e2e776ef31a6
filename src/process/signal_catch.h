// POSIX only: the one catch of the signals that would end the tool (SIGINT,
// SIGTERM, SIGHUP), what a repeated one means, and the one rule for passing
// a caught signal on to what git started. Used by interrupt_catch_posix,
// run_watcher_posix, time_limit_posix and caught_run_posix.
#pragma once

#include "process/child_tree.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace oxbrel {

// A terminal's interrupt, a service manager's or timeout's termination, a
// closed terminal's hang-up.
inline constexpr std::array<int, 3> CAUGHT_SIGNALS{SIGINT, SIGTERM, SIGHUP};

// A caught signal this soon after the first is the same request, not a
// second one: a closed terminal sends its hang-up twice (the shell's, then
// the kernel's as the shell exits, a few ms apart), timeout signals the
// tool and then its group. A person who sees the first do nothing and
// presses Ctrl+C again takes longer than that to react.
inline constexpr std::chrono::milliseconds DUPLICATE_WINDOW{200};

// How long a signal sent by a process waits before it is passed on to what
// runs in the tool's own process group: the sender may have signalled the
// whole group (a shell's kill -- -pgid, timeout), and a git busy handling
// the first (its clean-up, a hook) must not get it twice.
inline constexpr std::chrono::milliseconds GROUP_RELAY_DELAY{250};

// Catches CAUGHT_SIGNALS while some scope lasts, each unless the tool was
// started with it ignored (the interrupt of a background job of a shell
// without job control, the hang-up under nohup), which it keeps ignoring.
// Scopes nest: the outermost installs the handler and forgets an earlier
// catch, inner ones share it. The handler passes every request on to the
// children in groups of their own at once (relayToChildren), notes the
// first, and wakes signalWakeDescriptor(); a later one outside
// DUPLICATE_WINDOW writes the last words and ends the tool at once by its
// signal. System calls under way go on (SA_RESTART).
class SignalCatch {
public:
  // Raises "Failed to catch the interrupt (...)" or "Error creating pipe
  // (...)".
  SignalCatch();
  SignalCatch(const SignalCatch&) = delete;
  SignalCatch& operator=(const SignalCatch&) = delete;
  // The outermost puts the handlers back, unless a signal came: a second
  // one while the tool finishes still ends it at once.
  ~SignalCatch();

  // Whether this scope installed the handlers: no catch outside it will act
  // on what it notes.
  bool outermost() const { return outermost_; }

private:
  bool outermost_ = false;
};

// The first signal of the request noted since the outermost catch was made
// (kept after it went); 0: none.
int caughtSignal() noexcept;

// Whether that signal was sent by a process (kill, timeout, a service
// manager) rather than by the kernel (a terminal's Ctrl+C or hang-up).
bool caughtFromProcess() noexcept;

// Readable once a signal was noted: for a poll that must wake at it. -1
// while no catch was ever made. Never drained: a poll that acted on the
// request leaves it out from then on.
int signalWakeDescriptor() noexcept;

// Bytes for standard error when a second request ends the tool at once (the
// erasing of a status line); up to LAST_WORDS_SIZE (run_watcher.h) of them
// are kept.
void setLastWords(std::string_view bytes);

// The caught request passed on to one run's tree, by the run's own loop
// (finding the tree is not for a handler). Each process of the tree gets it
// once, at most, and only where nothing else gave it: what runs in a group
// the handler signalled (a detached git's own) or the terminal did (the
// tool's, for a signal the terminal sent) is left alone; what left those
// groups gets it at once; what runs in the tool's group, for a signal a
// process sent, GROUP_RELAY_DELAY after it came, if still running, or at
// once when the tool is about to end by it.
class TreeRelay {
public:
  using Clock = std::chrono::steady_clock;

  // root: the run's git; ownGroup: it leads a process group of its own.
  TreeRelay(ChildTree& tree, pid_t root, bool ownGroup) : tree_(tree), root_(root), ownGroup_(ownGroup) {}

  // Does what is due at now; returns when the next step is due, if any.
  std::optional<Clock::time_point> relay(Clock::time_point now);
  // The tool ends now: what is still due is done at once.
  void relayBeforeTheEnd();

private:
  void pass(bool toolGroup);

  ChildTree& tree_;
  pid_t root_;
  bool ownGroup_;
  // When the loop first saw the request.
  std::optional<Clock::time_point> seen_;
  bool outsideDone_ = false;
  bool groupDone_ = false;
};

} // namespace oxbrel
