// runCaptured on POSIX: signals, inherited descriptors and dispositions,
// interrupted reads, and the platform part of the shared process tests.
#include "stand_in_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace oxbrel::test {

const char SEARCH_PATH_SEPARATOR = ':';
const SpawnFailureCodes SPAWN_FAILURE_CODES{ENOENT, ENOENT, ENOTDIR};

void withStandardInput(const std::string& file, const std::function<void()>& body) {
  const int saved = ::dup(STDIN_FILENO);
  const int input = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_GE(input, 0);
  ::dup2(input, STDIN_FILENO);
  ::close(input);
  try {
    body();
  } catch (...) {
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    throw;
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

namespace {

std::set<int> numbersPerLine(std::string_view text) {
  std::set<int> numbers;
  std::istringstream lines{std::string(text)};
  for (int number; lines >> number;)
    numbers.insert(number);
  return numbers;
}

// Sets a signal's disposition for the scope's lifetime.
class ScopedSignal {
public:
  ScopedSignal(int signal, void (*handler)(int), int flags = 0) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_, &action, &previous_);
  }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;
  ~ScopedSignal() { ::sigaction(signal_, &previous_, nullptr); }

private:
  int signal_;
  struct sigaction previous_;
};

// SIGALRM every so many microseconds for the scope's lifetime.
class ScopedTimer {
public:
  explicit ScopedTimer(long microseconds) {
    const itimerval every{{0, microseconds}, {0, microseconds}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
  }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;
  ~ScopedTimer() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
  }
};

struct SignalCase {
  const char* name;
  std::vector<std::string> steps;
  std::string output;
  std::int32_t status;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class KilledChild : public StandInTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(KilledChild, ReturnsMinusTheSignalNumber) {
  const CapturedRun run = runGit(GetParam().steps);
  EXPECT_EQ(run.output.text(), GetParam().output);
  EXPECT_EQ(run.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KilledChild,
    ::testing::Values(SignalCase{"Terminated", {outStep("before\n"), "kill:15"}, "before\n", -15},
                      SignalCase{"Killed", {"kill:9", outStep("never")}, "", -9},
                      SignalCase{"Aborted", {errStep("abort"), "kill:6"}, "abort", -6}),
    [](const auto& info) { return std::string(info.param.name); });

// The child sees its three standard descriptors and whatever this process
// itself inherited without close-on-exec, nothing of the call's own pipe.
TEST_F(StandInTest, ChildGetsNoDescriptorOfTheCall) {
  std::set<int> expected{0, 1, 2};
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0)
      expected.insert(fd);
  }
  const CapturedRun run = runGit({"fds"});
  EXPECT_EQ(numbersPerLine(run.output.text()), expected);
}

// Two threads starting children side by side: a child started by one must
// never get a pipe end of the other's run, as it would if the pipe were made
// first and marked close-on-exec afterwards. Such a child would hold the
// other run's pipe open until it ends.
TEST_F(StandInTest, ChildGetsNoPipeOfARunStartedBesideIt) {
  std::set<int> expected{0, 1, 2};
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0)
      expected.insert(fd);
  }
  // The window is a few instructions wide; this many runs hit it nearly
  // every time when it is there.
  constexpr int THREADS = 4;
  constexpr int RUNS = 500;
  std::vector<int> leaks(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < RUNS; ++i)
        if (numbersPerLine(runGit({"fds"}).output.text()) != expected)
          ++leaks[t];
    });
  for (std::thread& thread : threads)
    thread.join();
  int leaked = 0;
  for (const int count : leaks)
    leaked += count;
  EXPECT_EQ(leaked, 0) << "children that got a descriptor of another thread's run";
}

TEST_F(StandInTest, ChildGetsTheDefaultSigpipe) {
  const ScopedSignal ignored(SIGPIPE, SIG_IGN);
  const CapturedRun run = runGit({"sigs"});
  EXPECT_EQ(numbersPerLine(run.output.text()).count(SIGPIPE), 0u) << run.output.text();
}

void noteSignal(int) {}

// A signal without SA_RESTART interrupts the reads and the wait over and
// over; the run must come back whole, not as a failure.
TEST_F(StandInTest, InterruptedReadsAreRetried) {
  const ScopedSignal handler(SIGALRM, noteSignal);
  const ScopedTimer timer(2000);
  const CapturedRun run =
      runGit({outStep("a"), "sleep:200", outStep("b"), "bytes:1M", "sleep:200", "exit:5"});
  EXPECT_EQ(run.output.text(), "ab" + standInPattern(1 << 20));
  EXPECT_EQ(run.status, 5);
}

// The wait blocks only when the child lives on after closing its output,
// which the shell can arrange.
TEST_F(StandInTest, InterruptedWaitIsRetried) {
  const ScopedSignal handler(SIGALRM, noteSignal);
  const ScopedTimer timer(2000);
  const CapturedRun run =
      runSearched({"sh", "-c", "printf early; exec >&- 2>&-; sleep 0.3; exit 6"});
  EXPECT_EQ(run.output.text(), "early");
  EXPECT_EQ(run.status, 6);
}

} // namespace
} // namespace oxbrel::test
