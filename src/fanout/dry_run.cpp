// The dry run: the looks alone, one at a time or several at once, and the
// list of what would run.
#include "fanout/dry_run.h"

#include "common/error.h"
#include "common/output.h"
#include "fanout/block_writer.h"
#include "fanout/project_look.h"
#include "fanout/run_plan.h"
#include "process/captured_run.h"
#include "process/run_watcher.h"
#include "process/time_limit.h"

#include <deque>
#include <memory>

namespace oxbrel {
namespace {

// A look as it ended.
struct LookEnd {
  std::int32_t status = 0;
  HeldOutput output;
  bool timedOut = false;
};

// The entry, or the look's block on standard error, where the list would
// have it.
void reportLook(const Conditions& only, std::size_t index, const std::string& project,
                LookEnd& look, const std::optional<TimeLimit>& timeLimit, RunRecord& record) {
  const LookVerdict verdict = judgeLook(only, look.status, look.output, look.timedOut);
  if (verdict == LookVerdict::Runs) {
    writeLine(project);
    return;
  }
  if (verdict == LookVerdict::PassedOver)
    return;
  // For the status alone: the look's run failed.
  RunAttempts attempts;
  const auto now = std::chrono::steady_clock::now();
  attempts.began(now, std::chrono::system_clock::now());
  attempts.ended(now, look.status, look.timedOut, false);
  // The list on standard output stays a list; what went before is out first.
  pushStandardOutputQuietly();
  writeRunBlock(BlockLabel{}, project, attempts, look.output,
                timeLimit ? std::string_view(timeLimit->text) : std::string_view(),
                BlockWrites{[](std::initializer_list<std::string_view> pieces) {
                              std::string line;
                              for (const std::string_view piece : pieces)
                                line += piece;
                              line += '\n';
                              writeError(line);
                            },
                            [](std::initializer_list<std::string_view> pieces) {
                              std::string part;
                              for (const std::string_view piece : pieces)
                                part += piece;
                              writeError(part);
                            }});
  record.written(index, attempts);
}

void lookOneAtATime(const ProjectList& projects, const Conditions& only, const GitCommand& look,
                    const ChildEnvironment& environment, RunRecord& record,
                    const std::optional<TimeLimit>& timeLimit) {
  for (std::size_t index = 0; index < projects.size(); ++index) {
    const std::string& project = projects[index];
    LookEnd end;
    try {
      if (timeLimit) {
        LimitedRun limited = runCapturedWithin(look.program, look.commandVector, project,
                                               environment, timeLimit->duration);
        end = LookEnd{limited.run.status, std::move(limited.run.output), limited.timedOut};
      } else {
        CapturedRun run = runCaptured(look.program, look.commandVector, project, environment);
        end = LookEnd{run.status, std::move(run.output), false};
      }
    } catch (Error& error) {
      error.addFollowing(runFailurePlace(project));
      throw;
    }
    reportLook(only, index, project, end, timeLimit, record);
  }
}

// A look started and not yet reported, in list order.
struct PendingLook {
  std::size_t index;
  std::unique_ptr<WatchedRun> run;
  bool ended = false;
};

// Up to jobs looks at once, each reported in list order once it and every
// earlier one ended. The earliest is read to its end, every other up to the
// window; nothing new starts while ended looks waiting for their turn hold
// more than one window, so memory stays bounded whatever status writes.
// Looks only read a repository, so two in one repository may run at once.
RunsEnd lookAtOnce(const ProjectList& projects, const Conditions& only, const GitCommand& look,
                   unsigned jobs, const ChildEnvironment& environment, RunRecord& record,
                   const std::optional<TimeLimit>& timeLimit) {
  // Before the watcher: the watcher goes first and never outlives a run.
  std::deque<PendingLook> pending;
  RunWatcher watcher(UNREAD_WINDOW);
  std::size_t next = 0;
  std::size_t running = 0;
  std::size_t heldBytes = 0;
  for (;;) {
    while (!pending.empty() && pending.front().ended) {
      PendingLook& front = pending.front();
      WatchedRun& run = *front.run;
      if (run.failure) {
        Error failure = asError(run.failure);
        failure.addFollowing(runFailurePlace(projects[front.index]));
        throw failure;
      }
      heldBytes -= run.output.size();
      LookEnd end{run.status, std::move(run.output), run.timedOut()};
      reportLook(only, front.index, projects[front.index], end, timeLimit, record);
      pending.pop_front();
      if (!pending.empty() && !pending.front().ended)
        watcher.setMode(*pending.front().run, ReadMode::Unlimited);
    }
    while (!watcher.interrupted() && running < jobs && next < projects.size() &&
           heldBytes <= UNREAD_WINDOW) {
      const auto started = std::chrono::steady_clock::now();
      std::unique_ptr<WatchedRun> run;
      try {
        run = std::make_unique<WatchedRun>(CapturedChild(look.program, look.commandVector,
                                                         projects[next],
                                                         ChildAttachment::Detached, environment));
        run->mode = pending.empty() ? ReadMode::Unlimited : ReadMode::Window;
        if (timeLimit)
          run->clock = RunClock(started, timeLimit->duration);
        watcher.watch(*run);
      } catch (const StartShortage&) {
        // Tried again once a look going has ended.
        if (running > 0)
          break;
        Error failure = asError(std::current_exception());
        failure.addFollowing(runFailurePlace(projects[next]));
        throw failure;
      } catch (Error& error) {
        error.addFollowing(runFailurePlace(projects[next]));
        throw;
      }
      pending.push_back(PendingLook{next, std::move(run), false});
      ++next;
      ++running;
    }
    if (running == 0)
      break;
    for (WatchedRun* ended : watcher.waitForEnded(std::nullopt)) {
      for (PendingLook& look : pending)
        if (look.run.get() == ended) {
          look.ended = true;
          heldBytes += ended->output.size();
        }
      --running;
    }
  }
  if (watcher.interrupted()) {
    pushStandardOutputQuietly();
    return RunsEnd::Interrupted;
  }
  return RunsEnd::Completed;
}

} // namespace

RunsEnd listWouldRun(const ProjectList& projects, const Conditions& only, unsigned jobs,
                     const EnvironmentChanges& environment, RunRecord& record,
                     const std::optional<TimeLimit>& timeLimit) {
  if (only.empty() || projects.empty()) {
    for (const std::string& project : projects)
      writeLine(project);
    return RunsEnd::Completed;
  }
  const GitCommand look = lookCommand(findGitCommand({}));
  const ChildEnvironment childEnvironment(environment);
  if (jobs == 1) {
    lookOneAtATime(projects, only, look, childEnvironment, record, timeLimit);
    return RunsEnd::Completed;
  }
  return lookAtOnce(projects, only, look, jobs, childEnvironment, record, timeLimit);
}

} // namespace oxbrel
