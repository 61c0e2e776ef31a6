// The interrupt (Ctrl+C), and on POSIX the termination and the hang-up,
// caught while the runs go on one at a time, so that the running git, which
// got it too, may end and the tool finish its bookkeeping before it ends by
// that signal.
#pragma once

namespace oxbrel {

class InterruptCatch {
public:
  // Catches them until the object goes, except those the tool was started
  // with ignored. The run going on passes them on to what git started
  // (POSIX: runCapturedCaught, runCapturedWithin). A second one ends the
  // tool at once, the temporary file of the failed list removed first.
  InterruptCatch();
  InterruptCatch(const InterruptCatch&) = delete;
  InterruptCatch& operator=(const InterruptCatch&) = delete;
  ~InterruptCatch();

  bool caught() const;

  // Ends the tool as the signal caught would have without a handler (POSIX:
  // its default action; Windows: the console's interrupt exit code).
  [[noreturn]] void endAsCaught() const;

private:
  bool handling_ = false;
};

// Ends the tool as the interrupt the tool caught in any mode would
// have without a handler (POSIX: the default action of the signal that
// came, SIGINT if none did; Windows: the console's interrupt exit code).
[[noreturn]] void endAsInterrupted();

} // namespace oxbrel
