// A time limit per run: at its deadline the child and every process it
// started end, whatever holds the output pipe.
#pragma once

#include "process/captured_run.h"
#include "process/output_collection.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace oxbrel {

// POSIX: how long a tree asked to end (SIGTERM) has before what is left of
// it is killed (SIGKILL). Windows ends a job at once.
inline constexpr std::chrono::seconds KILL_GRACE{2};

// POSIX: how long SIGKILL is sent again to what is left of a tree (what a
// process starts until it is killed). One in the kernel's uninterruptible
// wait (a hung network file system) dies only once it leaves that wait,
// maybe never: after this the run ends without it.
inline constexpr std::chrono::seconds KILL_ROUNDS{1};

struct LimitedRun {
  CapturedRun run;
  // The limit was reached while git ran; run.output holds what came until
  // then.
  bool timedOut = false;
  // git had exited within the limit, but what it left held the output
  // until the limit ended it: run.status is git's own, run.output what came
  // until the limit.
  bool leftoversEnded = false;
};

// runCaptured with a time limit counted from the start: at the limit what
// the pipe holds is kept and the child ends with everything it started
// (POSIX: its tree, see child_tree.h; Windows: its job object). Everything
// else is as with runCaptured, the tool's standard input and the terminal
// included:
//   POSIX: the child stays in the tool's process group, so the terminal's
//   signals and the shell's job control reach it as they reach the tool.
//   SIGINT, SIGTERM and SIGHUP are passed on to the child's tree as
//   signal_catch.h's rule says; where nothing else catches them they then
//   end the tool, which keeps no limit from then on. Where something does
//   (InterruptCatch), the run goes on to its end and is not timed out if
//   the signal came before the limit.
//   Windows: the child keeps the tool's console, so Ctrl+C reaches both.
// Raises what runCaptured raises. With sink, each piece of output goes to it
// as it comes instead of being kept, as runStreamed's; when sink raises,
// the child and what it started are asked to end, and the failure goes on.
LimitedRun runCapturedWithin(const std::filesystem::path& program,
                             const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory,
                             const ChildEnvironment& environment,
                             std::chrono::milliseconds limit, const OutputSink& sink = {});

} // namespace oxbrel
