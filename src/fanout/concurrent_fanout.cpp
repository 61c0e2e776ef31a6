// The portable half of concurrent runs: how many at once, which run
// starts when, which output is read how far, and the blocks in list order.
// The waiting itself is the platform's (run_watcher_*).
#include "fanout/concurrent_fanout.h"

#include "common/environment.h"
#include "common/error.h"
#include "common/output.h"
#include "fanout/block_writer.h"
#include "fanout/directory_identity.h"
#include "fanout/fanout.h"
#include "fanout/process/program_search.h"
#include "terminal/progress_terminal.h"
#include "fanout/process/run_watcher.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <new>
#include <thread>

namespace oxbrel {

unsigned chooseJobCount(unsigned processors) {
  return processors == 0 ? CHOSEN_JOBS_LIMIT : std::min(processors, CHOSEN_JOBS_LIMIT);
}

std::string progressText(std::size_t finished, std::size_t total, std::string_view project,
                         std::size_t width) {
  std::string text = "[";
  text += std::to_string(finished);
  text += '/';
  text += std::to_string(total);
  text += "] waiting for ";
  text += project;
  const std::size_t columns = width > 1 ? width - 1 : 0;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A UTF-8 continuation byte belongs to the character before it.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      continue;
    if (counted == columns)
      return text.substr(0, i);
    ++counted;
  }
  return text;
}

namespace {

constexpr std::string_view PROMPT_VARIABLE = "GIT_TERMINAL_PROMPT";
constexpr std::size_t SLOT_OVERHEAD = 4096;

// A project whose run has started and whose block is not written yet.
struct Slot {
  std::string project;
  std::optional<DirectoryIdentity> identity;
  std::unique_ptr<WatchedRun> run;
  bool ended = false;
};

// One status line on a terminal standard error; nothing anywhere else.
class ProgressLine {
public:
  ProgressLine() : width_(standardErrorTerminalWidth()) {}

  bool active() const { return width_ > 0; }

  // Whether a redraw may come now; the text is worth making only then.
  bool due() const {
    return active() && std::chrono::steady_clock::now() - drawn_ >= PROGRESS_INTERVAL;
  }

  // Draws the text when it is due and not already shown.
  void show(const std::string& text) {
    if (!due() || text == shown_)
      return;
    std::string line(1, '\r');
    line += text;
    if (columns(text) < columns(shown_)) {
      line.append(columns(shown_) - columns(text), ' ');
      line += '\r';
      line += text;
    }
    put(line, text);
    drawn_ = std::chrono::steady_clock::now();
  }

  void erase() {
    if (!shown_.empty()) {
      std::string line(1, '\r');
      line.append(columns(shown_), ' ');
      line += '\r';
      put(line, "");
    }
  }

private:
  // A UTF-8 sequence counted as one column.
  static std::size_t columns(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  }

  void put(const std::string& bytes, const std::string& text) {
    if (writeToTerminal(bytes)) {
      shown_ = text;
    } else {
      // A terminal gone away takes nothing more; the runs go on.
      width_ = 0;
      shown_.clear();
    }
  }

  std::size_t width_;
  std::string shown_;
  std::chrono::steady_clock::time_point drawn_{};
};

Error asError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return Error("Out of memory");
  } catch (const std::exception& error) {
    return Error(error.what());
  }
}

class Scheduler {
public:
  Scheduler(const ProjectList& projects, const std::vector<std::string>& userArguments,
            unsigned jobs)
      : projects_(projects), jobs_(jobs), watcher_(UNREAD_WINDOW) {
    command_.push_back(std::string(GIT_PROGRAM));
    command_.insert(command_.end(), userArguments.begin(), userArguments.end());
  }

  void run() {
    // Looked up once, as one at a time: every project runs the same git.
    git_ = findProgram(GIT_PROGRAM);
    for (;;) {
      writeEndedBlocks();
      // A second interrupt ends the tool at once: what is written by then
      // must not wait in the buffer.
      if (watcher_.interrupted())
        std::fflush(stdout);
      startRuns();
      // With nothing running every block is written, so startRuns was free
      // to start one: the list is done, or the run stopped.
      if (running_ == 0)
        break;
      if (progress_.due() && !pending_.empty())
        progress_.show(progressText(finished_, projects_.size(), pending_.front().project,
                                    standardErrorTerminalWidth()));
      std::optional<std::chrono::milliseconds> timeout;
      if (progress_.active())
        timeout = PROGRESS_INTERVAL;
      for (WatchedRun* ended : watcher_.waitForEnded(timeout))
        markEnded(*ended);
    }
    progress_.erase();

    if (failure_) {
      // Every run still pending has ended; its block is lost.
      for (const Slot& slot : pending_)
        failure_->addFollowing(slot.project);
      throw *failure_;
    }
    if (watcher_.interrupted()) {
      std::fflush(stdout);
      endAsInterrupted();
    }
  }

private:
  bool stopped() const { return failure_.has_value() || watcher_.interrupted(); }

  void fail(std::exception_ptr failure) {
    if (!failure_)
      failure_ = asError(failure);
  }

  // Whether a run not yet ended works in the same directory.
  bool directoryBusy(const std::string& project,
                     const std::optional<DirectoryIdentity>& identity) const {
    return std::any_of(pending_.begin(), pending_.end(), [&](const Slot& slot) {
      return !slot.ended && (slot.project == project || (identity && slot.identity == identity));
    });
  }

  // In list order, from this thread only: no child can inherit a pipe end
  // meant for another.
  void startRuns() {
    // Runs that ended but wait for an earlier one hold their output; past
    // one window of it, nothing more starts until blocks are written, so
    // memory stays within the front run's output and jobs windows.
    while (!stopped() && next_ < projects_.size() && running_ < jobs_ &&
           heldBytes_ < UNREAD_WINDOW) {
      const std::string& project = projects_[next_];
      std::optional<DirectoryIdentity> identity = directoryIdentity(project);
      if (directoryBusy(project, identity))
        return;
      std::unique_ptr<WatchedRun> run;
      try {
        run = std::make_unique<WatchedRun>(
            CapturedChild(git_, command_, project, ChildInput::NullDevice));
      } catch (...) {
        // Nothing after it has started: the output so far equals the run
        // one at a time.
        fail(std::current_exception());
        return;
      }
      // The earliest unfinished run is read to its end, as one at a time.
      run->mode = pending_.empty() ? ReadMode::Unlimited : ReadMode::Window;
      watcher_.watch(*run);
      pending_.push_back(Slot{project, identity, std::move(run)});
      ++next_;
      ++running_;
    }
  }

  void markEnded(WatchedRun& run) {
    --running_;
    ++finished_;
    for (Slot& slot : pending_)
      if (slot.run.get() == &run) {
        slot.ended = true;
        heldBytes_ += heldBy(slot);
      }
    if (run.failure)
      fail(run.failure);
  }

  // Each block goes out as soon as it and every block before it are complete.
  void writeEndedBlocks() {
    while (!writingStopped_ && !pending_.empty() && pending_.front().ended) {
      Slot& slot = pending_.front();
      if (slot.run->failure) {
        // Its output is incomplete, and nothing after it may come first.
        stopWriting();
        return;
      }
      progress_.erase();
      try {
        writeBlock(slot.project, slot.run->status, slot.run->output.view());
      } catch (...) {
        fail(std::current_exception());
        stopWriting();
        return;
      }
      heldBytes_ -= heldBy(slot);
      pending_.pop_front();
      if (!pending_.empty() && !pending_.front().ended)
        watcher_.setMode(*pending_.front().run, ReadMode::Unlimited);
    }
  }

  // No block will be written any more, so no output is needed: the runs
  // still going are read to their end and left to finish.
  void stopWriting() {
    writingStopped_ = true;
    for (Slot& slot : pending_)
      if (!slot.ended)
        watcher_.setMode(*slot.run, ReadMode::Discard);
  }

  // What an ended run waiting for its turn holds: its output and about the
  // smallest buffer with the bookkeeping around it.
  static std::size_t heldBy(const Slot& slot) {
    return slot.ended ? slot.run->output.size() + SLOT_OVERHEAD : 0;
  }

  const ProjectList& projects_;
  const unsigned jobs_;
  std::vector<std::string> command_;
  std::filesystem::path git_;
  // Before the watcher: the watcher goes first and never outlives a run.
  std::deque<Slot> pending_;
  RunWatcher watcher_;
  ProgressLine progress_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t finished_ = 0;
  std::size_t heldBytes_ = 0;
  bool writingStopped_ = false;
  std::optional<Error> failure_;
};

} // namespace

std::int32_t runConcurrently(const ProjectList& projects,
                             const std::vector<std::string>& userArguments, unsigned jobs) {
  // Several prompts cannot share one terminal: a run that needs a password
  // fails at once, with git's own message in its block.
  if (!lookupEnvironmentVariable(std::string(PROMPT_VARIABLE)))
    setEnvironmentVariable(std::string(PROMPT_VARIABLE), "0");
  Scheduler(projects, userArguments, jobs).run();
  return 0;
}

} // namespace oxbrel
