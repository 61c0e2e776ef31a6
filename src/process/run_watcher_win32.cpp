// Win32: a reader thread per running child runs the blocking read loop and
// waits for its process; the main thread sleeps on a condition variable, so
// no handle-count limit of the wait functions caps the runs at once. The
// console's interrupt comes through a control handler, which passes it on
// to the detached children (they have no console to get it from).
#include "process/run_watcher.h"

#include "common/error_text.h"
#include "common/signal_leftover.h"
#include "common/win32.h"
#include "process/signal_relay.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace oxbrel {
struct RunWatcher::State {
  std::size_t window = 0;
  std::mutex mutex;
  // The main thread waits on it for ends and the interrupt.
  std::condition_variable mainWake;
  // Reader threads wait on it for a run's mode to let them read on.
  std::condition_variable readerWake;
  std::map<WatchedRun*, std::thread> readers;
  std::vector<WatchedRun*> ended;
  bool interrupted = false;
  bool interruptReported = false;
  // A held run's deadline moved: the main thread's wait is to be worked out
  // again.
  bool limitsMoved = false;
  bool handling = false;
  // Under mutex.
  std::string lastWords;

  void read(WatchedRun& run);
};

namespace {

// The handler runs on a thread of the system's while the watcher lives.
std::mutex handlerMutex;
RunWatcher::State* handlerState = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
  // The console's closing ends the tool once this returns.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    removeSignalLeftover();
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(handlerMutex);
  if (handlerState == nullptr)
    return FALSE;
  {
    std::lock_guard<std::mutex> lock(handlerState->mutex);
    // A second interrupt goes on to the default handler, which ends the
    // tool at once.
    if (handlerState->interrupted) {
      const std::string& words = handlerState->lastWords;
      DWORD written = 0;
      if (!words.empty())
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), words.data(), static_cast<DWORD>(words.size()),
                  &written, nullptr);
      removeSignalLeftover();
      return FALSE;
    }
    handlerState->interrupted = true;
  }
  relayToChildren(SIGINT);
  handlerState->mainWake.notify_all();
  return TRUE;
}

} // namespace

void RunWatcher::State::read(WatchedRun& run) {
  char scratch[WATCH_READ_SIZE];
  try {
    for (;;) {
      ReadMode mode;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // At its window the run is left unread: its git waits on the full
        // pipe. Past its deadline it is drained, and nothing more is kept.
        const auto readable = [&] {
          if (run.pastDeadline())
            return true;
          if (run.mode == ReadMode::Stream)
            return run.output.empty();
          return run.mode != ReadMode::Window || run.output.size() < window;
        };
        // A streamed read waits for the main thread, which takes it.
        if (run.mode == ReadMode::Stream && !run.output.empty() && !run.pastDeadline()) {
          run.streamHeld = true;
          mainWake.notify_all();
          readerWake.wait(lock, readable);
          run.streamHeld = false;
        }
        if (!readable()) {
          // Held by the tool, not by its git: that time does not count
          // toward its deadline, and no deadline ends it meanwhile.
          if (run.clock)
            run.clock->setHeld(true, std::chrono::steady_clock::now());
          readerWake.wait(lock, readable);
          if (run.clock)
            run.clock->setHeld(false, std::chrono::steady_clock::now());
          limitsMoved = true;
          mainWake.notify_all();
        }
        mode = run.pastDeadline() ? ReadMode::Discard : run.mode;
      }
      // Only this thread touches the output until the run is handed back.
      if (readWatchedOutput(run.output, mode, window, scratch,
                            [&](char* destination, std::size_t size) {
                              return run.child.read(destination, size);
                            }) == 0)
        break;
    }
    run.status = run.child.wait();
  } catch (...) {
    run.failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended.push_back(&run);
  }
  mainWake.notify_all();
}

RunWatcher::RunWatcher(std::size_t window) : state_(std::make_unique<State>()) {
  state_->window = window;
  {
    std::lock_guard<std::mutex> guard(handlerMutex);
    handlerState = state_.get();
  }
  state_->handling = SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
}

void RunWatcher::prepareLimits() {}

RunWatcher::~RunWatcher() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& [run, reader] : state_->readers)
      run->mode = ReadMode::Discard;
  }
  state_->readerWake.notify_all();
  for (auto& [run, reader] : state_->readers)
    reader.join();
  if (state_->handling)
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
  std::lock_guard<std::mutex> guard(handlerMutex);
  handlerState = nullptr;
}

void RunWatcher::watch(WatchedRun& run) {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  try {
    state.readers.emplace(&run, std::thread([&state, &run] { state.read(run); }));
  } catch (const std::system_error&) {
    // No thread to read it (no memory for its stack, as a rule): the run
    // cannot go on, a start failure like a spawn refused for want of memory.
    throw spawnFailure(ERROR_NOT_ENOUGH_MEMORY);
  }
}

void RunWatcher::setMode(WatchedRun& run, ReadMode mode) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    run.mode = mode;
  }
  state_->readerWake.notify_all();
}

// A read is the main thread's only while its reader waits for it to be
// taken (until the output is empty again), or once the run is handed back.
// The sink runs unlocked: it may draw on the terminal, which sets the last
// words under the same lock.
void RunWatcher::passOnStreamed(WatchedRun& run, const OutputSink& sink) {
  State& state = *state_;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.readers.find(&run) != state.readers.end() && !run.streamHeld)
      return;
  }
  if (run.output.empty())
    return;
  struct Release {
    State& state;
    WatchedRun& run;
    ~Release() {
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        run.output = HeldOutput();
        run.streamHeld = false;
      }
      state.readerWake.notify_all();
    }
  } release{state, run};
  run.output.readBack([&](std::string_view part, bool) { sink(part); });
}

// The readers read on while the main thread writes; a run they hold at its
// window has its clock stopped already.
void RunWatcher::notWatchedFor(std::chrono::steady_clock::duration) {}

bool RunWatcher::interrupted() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->interrupted;
}

void RunWatcher::setLastWords(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->lastWords.assign(bytes.substr(0, LAST_WORDS_SIZE));
}

std::vector<WatchedRun*> RunWatcher::waitForEnded(std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  State& state = *state_;
  const Clock::time_point callerWake = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  std::vector<WatchedRun*> ended;
  {
    std::unique_lock<std::mutex> lock(state.mutex);
    auto woken = [&] {
      return !state.ended.empty() || (state.interrupted && !state.interruptReported) ||
             std::any_of(state.readers.begin(), state.readers.end(),
                         [](const auto& reader) { return reader.first->streamHeld; });
    };
    // A run that has ended but is not collected yet is past any limit.
    auto running = [&](WatchedRun* run) {
      return std::find(state.ended.begin(), state.ended.end(), run) == state.ended.end();
    };
    auto limited = [&](WatchedRun* run) { return run->clock && running(run); };
    auto wokenOrMoved = [&] { return woken() || state.limitsMoved; };
    for (;;) {
      state.limitsMoved = false;
      std::optional<Clock::time_point> wake;
      if (timeout)
        wake = callerWake;
      // A run held at its window has no step due meanwhile; one timed out
      // has none left.
      for (const auto& [run, reader] : state.readers)
        if (limited(run))
          if (const std::optional<Clock::time_point> due = run->clock->nextStep())
            if (!wake || *due < *wake)
              wake = due;
      if (wake)
        state.mainWake.wait_until(lock, *wake, wokenOrMoved);
      else
        state.mainWake.wait(lock, wokenOrMoved);
      // Each run past its deadline loses its whole job at once; its reader
      // then sees the end of data and waits for the child.
      const Clock::time_point now = Clock::now();
      for (const auto& [run, reader] : state.readers)
        if (limited(run) && run->clock->due(now) == LimitStep::Terminate) {
          // A git that exited within its limit keeps its result: only what
          // it left holding the output is ended with the job.
          run->exitedInTime = run->child.hasExited();
          run->clock->terminated(now, std::nullopt);
          run->child.signalGroup(GroupSignal::Terminate);
          state.readerWake.notify_all();
        }
      if (woken() || (timeout && now >= callerWake))
        break;
    }
    if (state.interrupted)
      state.interruptReported = true;
    ended.swap(state.ended);
  }
  // Each of these threads has nothing left to do but return.
  for (WatchedRun* run : ended) {
    const auto reader = state.readers.find(run);
    reader->second.join();
    state.readers.erase(reader);
  }
  return ended;
}

} // namespace oxbrel
