// One captured run one at a time while the tool catches the interrupt (to
// finish its bookkeeping before it ends by it): a signal the tool passes on
// reaches everything git started, so nothing git left holding the output
// keeps the run going.
#pragma once

#include "process/captured_run.h"

#include <filesystem>
#include <string>
#include <vector>

namespace oxbrel {

// runCaptured, within an InterruptCatch. POSIX: the caught signal goes on to
// git's tree (child_tree.h) as signal_catch.h's rule says. Windows: as
// runCaptured; the console's children get its events themselves. With
// sink, each read goes to it as it comes instead of into the run's output,
// as runStreamed; a sink that raises ends git (POSIX: its tree), which is
// waited for, and the failure goes on.
CapturedRun runCapturedCaught(const std::filesystem::path& program,
                              const std::vector<std::string>& commandVector,
                              const std::string& workingDirectory,
                              const ChildEnvironment& environment,
                              const OutputSink* sink = nullptr);

} // namespace oxbrel
