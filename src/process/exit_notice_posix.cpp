// Elsewhere no descriptor tells of a child's exit: the watcher asks again.
#include "process/exit_notice.h"

namespace oxbrel {

Descriptor exitNotice(pid_t) noexcept { return Descriptor(); }

} // namespace oxbrel
