// Elsewhere a pipe keeps the size the system gives it.
#include "process/pipe_capacity.h"

namespace oxbrel {

void widenPipe(int) noexcept {}

} // namespace oxbrel
