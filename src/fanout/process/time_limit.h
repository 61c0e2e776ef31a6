// A time limit per run: at its deadline the child and every process it
// started end, whatever holds the output pipe.
#pragma once

#include "fanout/process/captured_run.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace oxbrel {

// POSIX: how long a tree asked to end (SIGTERM) has before what is left of
// it is killed (SIGKILL). Windows ends a job at once.
inline constexpr std::chrono::seconds KILL_GRACE{2};

struct LimitedRun {
  CapturedRun run;
  // The limit was reached; run.output holds what came until then.
  bool timedOut = false;
};

// runCaptured with a time limit counted from the start: the child runs in a
// tree of its own (POSIX: a process group; Windows: a job object), ended as
// a whole at the limit. Everything else is as with runCaptured, the tool's
// standard input and the terminal included:
//   POSIX: when the tool is the foreground of its controlling terminal, the
//   child's group becomes the foreground for the run and the tool takes the
//   terminal back afterwards; a child ended by SIGINT or SIGQUIT from there
//   has the tool raise the same signal (which ends it unless it is caught,
//   as InterruptCatch does), and a child stopped from there stops the tool,
//   both as the signal would have reached the tool in the child's group.
//   SIGINT, SIGTERM, SIGHUP and SIGQUIT sent to the tool, where nothing
//   catches them, are passed on to the child's group before they end the
//   tool.
//   Windows: the child keeps the tool's console, so Ctrl+C reaches both.
// Raises what runCaptured raises.
LimitedRun runCapturedWithin(const std::filesystem::path& program,
                             const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory,
                             std::chrono::milliseconds limit);

} // namespace oxbrel
