// Passing an interrupt the tool caught on to its detached children, whom
// their sessions of their own (POSIX) or their missing console (Windows)
// keep from the terminal's. Implemented with the children's start
// (captured_child_*), used by the watchers' handlers (run_watcher_*) only.
#pragma once

namespace oxbrel {

// Callable from a signal handler (async-signal-safe on POSIX). Passes the
// signal on to every detached child running now; the first call's also to
// every one started from then on, until the tool ends. POSIX: signalNumber
// to the child's process group, at each call. Windows: the child's job
// ended with the exit code of an interrupt, whatever the number.
void relayToDetachedChildren(int signalNumber) noexcept;

} // namespace oxbrel
