// OXBREL_ONLY with runs at once: a runner over the real one that looks at
// each entry's project first, in the attempt's own slot, and starts git
// there only when the conditions hold. The scheduler sees one attempt per
// start, as from any runner: git's, the look's when it failed, or one
// passed over.
#pragma once

#include "common/conditions.h"
#include "fanout/process_runner.h"
#include "fanout/run_runner.h"

#include <map>

namespace oxbrel {

class LookingRunner final : public RunRunner {
public:
  // runs starts every step; only must not be empty.
  LookingRunner(ProcessRunner& runs, const Conditions& only);

  Clock::time_point now() const override { return runs_.now(); }
  std::chrono::system_clock::time_point wallNow() const override { return runs_.wallNow(); }
  // Starts the look.
  void start(std::size_t index, const std::string& project, ReadMode mode) override;
  void setMode(std::size_t index, ReadMode mode) override;
  // A look that ended is judged (project_look): where the conditions hold,
  // git starts in its slot, its time limit counted from the look's start,
  // and nothing is handed back yet; a failed look is handed back as the
  // attempt (a git that cannot start then, as the attempt's failure); one
  // passed over as passedOver. May return nothing before the timeout when
  // only looks ended.
  std::vector<EndedAttempt> waitForEnded(std::optional<std::chrono::milliseconds> timeout) override;
  // Nothing while the look goes: its output is never shown.
  void passOnStreamed(std::size_t index, const OutputSink& sink) override;
  bool interrupted() const override { return runs_.interrupted(); }
  void notWatchedFor(Clock::duration away) override { runs_.notWatchedFor(away); }
  void setLastWords(std::string_view bytes) override { runs_.setLastWords(bytes); }

private:
  // A look going: for git's start after it.
  struct Looking {
    std::string project;
    ReadMode mode;
    Clock::time_point started;
  };

  ProcessRunner& runs_;
  const Conditions& only_;
  const GitCommand look_;
  std::map<std::size_t, Looking> looking_;
};

} // namespace oxbrel
