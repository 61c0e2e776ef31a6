// Linux: a process descriptor (pidfd_open, Linux 5.3), readable once the
// process has exited.
#include "process/exit_notice.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace oxbrel {

Descriptor exitNotice(pid_t child) noexcept {
  // Close-on-exec from the start: no child started later may hold it.
  return Descriptor(aboveStandardStreams(static_cast<int>(::syscall(SYS_pidfd_open, child, 0))));
}

} // namespace oxbrel
