// Passing an interrupt the tool caught on to its children in groups of
// their own (the detached ones, whom their sessions (POSIX) or their missing
// console (Windows) keep from the terminal's, and on Windows the grouped
// ones' jobs). Implemented with the children's start (captured_child_*),
// used by the signal handlers (signal_catch_posix, run_watcher_win32) only;
// what else a caught signal reaches is signal_catch.h's TreeRelay.
#pragma once

namespace oxbrel {

// Callable from a signal handler (async-signal-safe on POSIX). Passes the
// signal on to every child in a group of its own running now; the first
// call's also to every one started from then on, until the tool ends.
// POSIX: signalNumber to a detached child's process group, at each call.
// Windows: a detached or grouped child's job ended with the exit code of an
// interrupt, whatever the number.
void relayToChildren(int signalNumber) noexcept;

} // namespace oxbrel
