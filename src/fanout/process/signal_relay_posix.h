// POSIX: passing a signal the tool caught on to its detached children, whose
// sessions of their own keep the terminal's signals from them. Used by
// *_posix.cpp files of this room only.
#pragma once

namespace oxbrel {

// Async-signal-safe, for a signal handler. Sends signalNumber to the process
// group of every detached child running now and of every one started from
// now on, until the tool ends; only the first call counts.
void relayToDetachedChildren(int signalNumber) noexcept;

} // namespace oxbrel
