// POSIX only: a descriptor that poll finds readable once a child has
// exited, so a watcher whose child closed its output but has not exited
// yet wakes at its exit rather than asking again and again. Used by
// run_watcher_posix.cpp; exit_notice_linux.cpp (a process descriptor) on
// Linux, exit_notice_posix.cpp (none: the watcher asks again) elsewhere.
#pragma once

#include "common/posix.h"

#include <sys/types.h>

namespace oxbrel {

// For a child not yet waited for. An empty descriptor when the system
// gives none (an older kernel, no descriptors left): then only asking
// again tells.
Descriptor exitNotice(pid_t child) noexcept;

} // namespace oxbrel
