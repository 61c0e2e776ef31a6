// The look before each run at once, in the run's own slot.
#include "fanout/looking_runner.h"

#include "fanout/project_look.h"

namespace oxbrel {

LookingRunner::LookingRunner(ProcessRunner& runs, const Conditions& only)
    : runs_(runs), only_(only), look_(lookCommand(runs.git())) {}

namespace {

// The look is read whole where git's output is to stream, which is git's.
ReadMode lookMode(ReadMode mode) { return mode == ReadMode::Stream ? ReadMode::Unlimited : mode; }

} // namespace

void LookingRunner::start(std::size_t index, const std::string& project, ReadMode mode) {
  const Clock::time_point started = runs_.now();
  runs_.startStep(index, project, lookMode(mode), look_, started);
  looking_[index] = Looking{project, mode, started};
}

void LookingRunner::setMode(std::size_t index, ReadMode mode) {
  if (const auto found = looking_.find(index); found != looking_.end()) {
    found->second.mode = mode;
    runs_.setMode(index, lookMode(mode));
    return;
  }
  runs_.setMode(index, mode);
}

void LookingRunner::passOnStreamed(std::size_t index, const OutputSink& sink) {
  if (!looking_.contains(index))
    runs_.passOnStreamed(index, sink);
}

std::vector<EndedAttempt> LookingRunner::waitForEnded(
    std::optional<std::chrono::milliseconds> timeout) {
  std::vector<EndedAttempt> handed;
  for (EndedAttempt& ended : runs_.waitForEnded(timeout)) {
    const auto found = looking_.find(ended.index);
    if (found == looking_.end()) {
      handed.push_back(std::move(ended));
      continue;
    }
    const Looking look = found->second;
    looking_.erase(found);
    if (ended.failure) {
      handed.push_back(std::move(ended));
      continue;
    }
    switch (judgeLook(only_, ended.status, ended.output, ended.timedOut)) {
    case LookVerdict::Failed:
      handed.push_back(std::move(ended));
      break;
    case LookVerdict::PassedOver:
      handed.push_back(EndedAttempt{ended.index, 0, false, false, nullptr, HeldOutput(), true});
      break;
    case LookVerdict::Runs:
      // Also after an interrupt: the watcher passes it on to git at once,
      // and the run ends as interrupted like the others going.
      try {
        runs_.startStep(ended.index, look.project, look.mode, runs_.git(), look.started);
      } catch (...) {
        handed.push_back(
            EndedAttempt{ended.index, 0, false, false, std::current_exception(), HeldOutput()});
      }
      break;
    }
  }
  return handed;
}

} // namespace oxbrel
