// Runs at once: how many, and the real runs put together: processes
// (process_runner), the scheduler over them (scheduler), and the blocks and
// lines on the tool's own streams.
#include "fanout/concurrent_fanout.h"

#include "fanout/block_writer.h"
#include "fanout/process_runner.h"
#include "fanout/scheduler.h"
#include "fanout/streamed_run.h"

#include <algorithm>

namespace oxbrel {

unsigned chooseJobCount(unsigned processors) {
  return processors == 0 ? CHOSEN_JOBS_LIMIT : std::min(processors, CHOSEN_JOBS_LIMIT);
}

namespace {

// The blocks on standard output, as one at a time writes them, and the
// retries' lines on standard error.
class StandardRunsOutput final : public RunsOutput {
public:
  StandardRunsOutput(const BlockLabel& label, const std::optional<TimeLimit>& timeLimit,
                     RunRecord& record, bool stream)
      : label_(label), timeLimit_(timeLimit), record_(record), stream_(stream) {}

  void block(std::size_t index, const std::string& project, const RunAttempts& attempts,
             HeldOutput& output) override {
    const std::string_view limitText =
        timeLimit_ ? std::string_view(timeLimit_->text) : std::string_view();
    if (streaming_ && streamingIndex_ == index) {
      const std::unique_ptr<StreamedRun> streamed = std::move(streaming_);
      streamed->finish(index, attempts, output, limitText, &record_);
    } else if (stream_) {
      // Held to its end, it is written as a streamed block all the same, so
      // the bytes do not depend on the timing.
      StreamedRun(label_, project).finish(index, attempts, output, limitText, &record_);
    } else {
      // Out of the buffer before the block counts as written, so a failure
      // report names every block that did not reach the output.
      writeFinishedRun(label_, index, project, attempts, output, limitText, &record_);
    }
  }

  const OutputSink* stream(std::size_t index, const std::string& project) override {
    if (!stream_)
      return nullptr;
    streaming_ = std::make_unique<StreamedRun>(label_, project);
    streamingIndex_ = index;
    return &streaming_->sink();
  }

  void retry(const std::string& project, const Retry& retry) override {
    announceRetry(project, retry);
  }

  void calledOff(const std::string& project, CallOff reason) override {
    announceCallOff(project, reason);
  }

private:
  const BlockLabel& label_;
  const std::optional<TimeLimit>& timeLimit_;
  RunRecord& record_;
  const bool stream_;
  // The one block going out as its git writes, and its entry.
  std::unique_ptr<StreamedRun> streaming_;
  std::size_t streamingIndex_ = 0;
};

} // namespace

RunsEnd runConcurrently(const ProjectList& projects, const std::vector<std::string>& userArguments,
                        unsigned jobs, const BlockLabel& label,
                        const EnvironmentChanges& environment, RunRecord& record,
                        const std::optional<TimeLimit>& timeLimit, const FailureRules& rules,
                        bool stream) {
  // No project, no git needed: a run over nothing prints nothing.
  if (projects.empty())
    return RunsEnd::Completed;
  ProcessRunner runner(userArguments, environment, timeLimit);
  StandardRunsOutput output(label, timeLimit, record, stream);
  return scheduleRuns(projects, jobs, runner, output, rules);
}

} // namespace oxbrel
