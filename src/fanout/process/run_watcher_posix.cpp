// POSIX: one thread polls the running children's pipes, reads what the
// scheduler allows, and waits for each child at its end of data. An
// interrupt reaches the poll through a pipe of its own.
#include "fanout/process/run_watcher.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>

namespace oxbrel {
namespace {

volatile std::sig_atomic_t interruptSeen = 0;
int interruptPipe = -1;

void onInterrupt(int) {
  const int saved = errno;
  interruptSeen = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(interruptPipe, "", 1);
  errno = saved;
}

} // namespace

struct RunWatcher::State {
  std::size_t window = 0;
  std::vector<WatchedRun*> watched;
  Descriptor interruptRead;
  Descriptor interruptWrite;
  bool handling = false;
  // The caller learns of the interrupt once; after that only ends count.
  bool interruptReported = false;
  struct sigaction previous {};
  char scratch[WATCH_READ_SIZE];
};

RunWatcher::RunWatcher(std::size_t window) : state_(std::make_unique<State>()) {
  state_->window = window;
  // A tool started with the interrupt ignored (a background job of a shell
  // without job control) keeps ignoring it.
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
    return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw pipeFailure(errno);
  state_->interruptRead = Descriptor(fds[0]);
  state_->interruptWrite = Descriptor(fds[1]);
  interruptSeen = 0;
  interruptPipe = fds[1];
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // The handler goes after the first interrupt: a second one ends the tool
  // at once.
  action.sa_flags = SA_RESETHAND;
  if (::sigaction(SIGINT, &action, &state_->previous) != 0)
    throw Error("Failed to catch the interrupt (" + systemErrorText(errno) + ")");
  state_->handling = true;
}

RunWatcher::~RunWatcher() {
  // Leaving early (a failure of the tool's own): children not read to the
  // end get the end of their pipe when the runs close it, and are not killed.
  if (state_->handling && !interruptSeen)
    ::sigaction(SIGINT, &state_->previous, nullptr);
  interruptPipe = -1;
}

void RunWatcher::watch(WatchedRun& run) { state_->watched.push_back(&run); }

void RunWatcher::setMode(WatchedRun& run, ReadMode mode) { run.mode = mode; }

bool RunWatcher::interrupted() const { return interruptSeen != 0; }

namespace {

// One read of a pipe that poll found ready; true at the run's end.
bool readReady(WatchedRun& run, std::size_t window, char* scratch) {
  try {
    if (readWatchedOutput(run.output, run.mode, window, scratch,
                          [&](char* destination, std::size_t size) {
                            return run.child.read(destination, size);
                          }) != 0)
      return false;
    run.status = run.child.wait();
  } catch (...) {
    run.failure = std::current_exception();
  }
  return true;
}

} // namespace

std::vector<WatchedRun*> RunWatcher::waitForEnded(std::optional<std::chrono::milliseconds> timeout) {
  State& state = *state_;
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  std::vector<WatchedRun*> ended;
  std::vector<pollfd> polled;
  std::vector<WatchedRun*> polledRuns;
  for (;;) {
    if (interrupted() && !state.interruptReported) {
      state.interruptReported = true;
      break;
    }
    if (!ended.empty())
      break;
    polled.clear();
    polledRuns.clear();
    for (WatchedRun* run : state.watched) {
      // A run at its window is left unread: its git waits on the full pipe.
      if (run->mode != ReadMode::Window || run->output.size() < state.window) {
        polled.push_back({static_cast<int>(run->child.outputHandle()), POLLIN, 0});
        polledRuns.push_back(run);
      }
    }
    if (state.interruptRead.get() >= 0 && !state.interruptReported)
      polled.push_back({state.interruptRead.get(), POLLIN, 0});

    int wait = -1;
    if (timeout) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int ready = ::poll(polled.data(), polled.size(), wait);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      throw Error("Enforcement failed (" + runtimeErrorText(errno) + ")");
    }
    if (ready == 0)
      break;
    for (std::size_t i = 0; i < polledRuns.size(); ++i)
      if (polled[i].revents != 0 && readReady(*polledRuns[i], state.window, state.scratch))
        ended.push_back(polledRuns[i]);
    std::erase_if(state.watched, [&](WatchedRun* run) {
      return std::find(ended.begin(), ended.end(), run) != ended.end();
    });
  }
  return ended;
}

[[noreturn]] void endAsInterrupted() {
  ::signal(SIGINT, SIG_DFL);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  ::raise(SIGINT);
  // Only reached if the signal could not end the tool.
  ::_exit(128 + SIGINT);
}

} // namespace oxbrel
