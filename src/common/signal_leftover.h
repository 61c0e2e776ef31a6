// The one temporary file a signal that ends the tool must not leave behind
// (the failed list's, until it is renamed into place). The handlers that end
// the tool at once remove it first.
#pragma once

#include <string>

namespace oxbrel {

// Notes the file (main thread; one at a time, a later call replaces it).
void noteSignalLeftover(const std::string& path);
// Forgets it: it was renamed into place or removed.
void forgetSignalLeftover();
// Removes the noted file, if any. Callable from a signal handler (POSIX:
// async-signal-safe) or a console control handler's thread (Windows).
void removeSignalLeftover() noexcept;

} // namespace oxbrel
