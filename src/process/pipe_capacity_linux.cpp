// Linux: a pipe's capacity is set with F_SETPIPE_SZ.
#include "process/pipe_capacity.h"

#include <fcntl.h>

namespace oxbrel {

void widenPipe(int fd) noexcept {
  ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(WIDE_PIPE_CAPACITY));
}

} // namespace oxbrel
