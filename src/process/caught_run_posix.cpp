// POSIX: git in the tool's process group, as without the catch; one poll
// waits for its pipe and the caught signal, which the run's loop passes on
// to git's tree (TreeRelay), with the next relay's moment as its timeout.
#include "process/caught_run.h"

#include "common/error_text.h"
#include "process/child_tree.h"
#include "process/output_collection.h"
#include "process/run_clock.h"
#include "process/signal_catch.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <poll.h>

namespace oxbrel {

CapturedRun runCapturedCaught(const std::filesystem::path& program,
                              const std::vector<std::string>& commandVector,
                              const std::string& workingDirectory,
                              const ChildEnvironment& environment, const OutputSink* sink) {
  using Clock = std::chrono::steady_clock;
  // Made before the child starts, so that it adopts what git leaves.
  ChildTree tree;
  CapturedChild child(program, commandVector, workingDirectory, ChildAttachment::Inherited,
                      environment);
  const auto pid = static_cast<pid_t>(child.processHandle());
  tree.started(pid);
  TreeRelay relay(tree, pid, false);
  CapturedRun run;
  char scratch[WATCH_READ_SIZE];
  // One read taken: false at the pipe's end.
  const auto take = [&]() {
    if (!sink)
      return readWatchedOutput(run.output, ReadMode::Unlimited, 0, scratch,
                               [&](char* destination, std::size_t size) {
                                 return child.read(destination, size);
                               }) != 0;
    const std::size_t got = child.read(scratch, sizeof scratch);
    if (got != 0)
      (*sink)(std::string_view(scratch, got));
    return got != 0;
  };
  try {
    for (bool ended = false; !ended;) {
      // Read once, before the relay: a signal that comes after it still
      // finds the wake pipe in the poll.
      const bool noted = caughtSignal() != 0;
      const std::optional<Clock::time_point> relayDue = relay.relay(Clock::now());
      std::array<pollfd, 2> polled{};
      polled[0] = {static_cast<int>(child.outputHandle()), POLLIN, 0};
      // Until the request is acted on: the pipe is never drained.
      const nfds_t count = noted ? 1 : 2;
      polled[1] = {signalWakeDescriptor(), POLLIN, 0};
      const int wait =
          relayDue ? static_cast<int>(millisecondsUntil(*relayDue, Clock::now()).count()) : -1;
      if (::poll(polled.data(), count, wait) < 0) {
        if (errno == EINTR)
          continue;
        throw enforcementFailure(runtimeErrorText(errno));
      }
      if (polled[0].revents != 0)
        ended = !take();
    }
  } catch (...) {
    // Its output cannot be written: what git started would write on into
    // a pipe nobody reads.
    if (sink) {
      tree.signal(pid, SIGTERM);
      try {
        child.wait();
      } catch (...) {
      }
    }
    throw;
  }
  run.status = child.wait();
  return run;
}

} // namespace oxbrel
