// The runner of real runs: git started in each entry through CapturedChild,
// detached from the terminal, and watched through RunWatcher.
#pragma once

#include "common/environment.h"
#include "common/types.h"
#include "fanout/git_command.h"
#include "fanout/run_runner.h"
#include "process/run_watcher.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxbrel {

class ProcessRunner final : public RunRunner {
public:
  // Catches the interrupt from now on (RunWatcher), then looks git up once:
  // every entry runs the same git with exactly userArguments, environment
  // set over the tool's own, each attempt limited by timeLimit.
  ProcessRunner(const std::vector<std::string>& userArguments,
                const EnvironmentChanges& environment, const std::optional<TimeLimit>& timeLimit);
  ~ProcessRunner() override;

  Clock::time_point now() const override;
  std::chrono::system_clock::time_point wallNow() const override;
  void start(std::size_t index, const std::string& project, ReadMode mode) override;
  void setMode(std::size_t index, ReadMode mode) override;
  std::vector<EndedAttempt> waitForEnded(std::optional<std::chrono::milliseconds> timeout) override;
  void passOnStreamed(std::size_t index, const OutputSink& sink) override;
  bool interrupted() const override;
  void notWatchedFor(Clock::duration away) override;
  void setLastWords(std::string_view bytes) override;

private:
  struct Going {
    std::size_t index;
    std::unique_ptr<WatchedRun> run;
  };

  std::vector<Going>::iterator find(std::size_t index);

  // The runs watched, and those whose reading failed (kept, not waited
  // for, until the tool raises). Before the watcher: the watcher goes
  // first and never outlives a run.
  std::vector<Going> going_;
  std::vector<std::unique_ptr<WatchedRun>> failed_;
  RunWatcher watcher_;
  GitCommand git_;
  // Made once, with the git lookup: every run gets the same.
  ChildEnvironment childEnvironment_;
  const std::optional<std::chrono::steady_clock::duration> limit_;
};

} // namespace oxbrel
