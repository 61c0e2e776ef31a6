// How many processors the tool may run on: what "let the tool choose" the
// number of runs at once rests on.
#pragma once

namespace oxbrel {

// The logical processors this process may be scheduled on (its affinity,
// which taskset, a container's cpuset or a job object can narrow), or the
// machine's count when the system does not say; 0 when neither is known.
unsigned usableProcessors();

} // namespace oxbrel
