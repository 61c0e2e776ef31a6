// The runner of real runs: processes started, watched and handed back.
#include "fanout/process_runner.h"

#include "fanout/run_plan.h"

#include <algorithm>

namespace oxbrel {

ProcessRunner::ProcessRunner(const std::vector<std::string>& userArguments,
                             const EnvironmentChanges& environment,
                             const std::optional<TimeLimit>& timeLimit)
    : watcher_(UNREAD_WINDOW),
      limit_(timeLimit ? std::optional<std::chrono::steady_clock::duration>(timeLimit->duration)
                       : std::nullopt) {
  // Looked up once, as one at a time: every project runs the same git.
  git_ = findGitCommand(userArguments);
  childEnvironment_ = ChildEnvironment(environment);
  // Before the first limited start: what a git leaves before the watcher
  // takes it must be adopted too.
  if (limit_)
    watcher_.prepareLimits();
}

ProcessRunner::~ProcessRunner() = default;

RunRunner::Clock::time_point ProcessRunner::now() const { return Clock::now(); }

std::chrono::system_clock::time_point ProcessRunner::wallNow() const {
  return std::chrono::system_clock::now();
}

void ProcessRunner::start(std::size_t index, const std::string& project, ReadMode mode) {
  // A limited run is counted from its own start.
  const auto started = Clock::now();
  auto run = std::make_unique<WatchedRun>(CapturedChild(
      git_.program, git_.commandVector, project, ChildAttachment::Detached, childEnvironment_));
  run->mode = mode;
  if (limit_)
    run->clock = RunClock(started, *limit_);
  // A watcher that cannot take the run (no reader thread on Windows) fails
  // its start: the child started is left without a reader, and cannot be
  // started again.
  watcher_.watch(*run);
  going_.push_back(Going{index, std::move(run)});
}

std::vector<ProcessRunner::Going>::iterator ProcessRunner::find(std::size_t index) {
  return std::find_if(going_.begin(), going_.end(),
                      [&](const Going& going) { return going.index == index; });
}

void ProcessRunner::setMode(std::size_t index, ReadMode mode) {
  watcher_.setMode(*find(index)->run, mode);
}

std::vector<EndedAttempt> ProcessRunner::waitForEnded(std::optional<std::chrono::milliseconds> timeout) {
  std::vector<EndedAttempt> ended;
  for (WatchedRun* run : watcher_.waitForEnded(timeout)) {
    const auto going = std::find_if(going_.begin(), going_.end(),
                                    [&](const Going& entry) { return entry.run.get() == run; });
    ended.push_back(EndedAttempt{going->index, run->status, run->timedOut(),
                                 run->leftoversEnded(), run->failure, std::move(run->output)});
    if (run->failure)
      failed_.push_back(std::move(going->run));
    going_.erase(going);
  }
  return ended;
}

void ProcessRunner::passOnStreamed(std::size_t index, const OutputSink& sink) {
  const auto going = find(index);
  if (going == going_.end())
    return;
  try {
    watcher_.passOnStreamed(*going->run, sink);
  } catch (...) {
    // Its output cannot be written: its git, and what it started, end.
    going->run->child.signalGroup(GroupSignal::Terminate);
    throw;
  }
}

bool ProcessRunner::interrupted() const { return watcher_.interrupted(); }

void ProcessRunner::notWatchedFor(Clock::duration away) { watcher_.notWatchedFor(away); }

void ProcessRunner::setLastWords(std::string_view bytes) { watcher_.setLastWords(bytes); }

} // namespace oxbrel
