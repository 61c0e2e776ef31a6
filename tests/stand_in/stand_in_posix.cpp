// The stand-in git's POSIX part: raw descriptors, fork, signal reports.
#include "stand_in.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace stand_in {
namespace {

constexpr int HIGHEST_PROBED_DESCRIPTOR = 1023;

void writeLines(const std::vector<int>& numbers) {
  std::string text;
  for (const int number : numbers)
    text += std::to_string(number) + "\n";
  writeStream(1, text);
}

// Probed rather than listed from /proc/self/fd: listing opens a descriptor
// of its own.
std::vector<int> openDescriptors() {
  std::vector<int> open;
  for (int fd = 0; fd <= HIGHEST_PROBED_DESCRIPTOR; ++fd)
    if (::fcntl(fd, F_GETFD) != -1)
      open.push_back(fd);
  return open;
}

std::vector<int> ignoredSignals() {
  std::vector<int> ignored;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action;
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
      ignored.push_back(signal);
  }
  return ignored;
}

bool isNumber(std::string_view text) {
  return !text.empty() && text.size() < 4 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A size or a time: up to nine digits.
bool isAmount(std::string_view text) {
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The controlling terminal, as a prompt opens it; the stand-in fails when
// there is none.
int openTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    writeStream(2, "stand-in git: no terminal\n");
    ::_exit(103);
  }
  return fd;
}

void writeTerminal(std::string_view bytes) {
  const int fd = openTerminal();
  writeStream(fd, bytes);
  ::close(fd);
}

std::string readTerminalLine() {
  const int fd = openTerminal();
  std::string line;
  char c;
  for (;;) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    line += c;
    if (c == '\n')
      break;
  }
  ::close(fd);
  return line;
}

} // namespace

std::vector<std::string> argumentVector(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void writeStream(int stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(stream, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      ::_exit(101);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void writeZeroBytes(int stream) {
  if (::write(stream, "", 0) < 0)
    ::_exit(101);
}

std::size_t readInput(char* destination, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, destination, size);
    if (got >= 0)
      return static_cast<std::size_t>(got);
    if (errno != EINTR)
      return 0;
  }
}

std::string currentDirectory() {
  std::string path(4096, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE)
      return "?";
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

std::optional<std::string> environmentValue(const std::string& name) {
  if (const char* value = std::getenv(name.c_str()))
    return std::string(value);
  return std::nullopt;
}
unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

void sleepMilliseconds(unsigned long milliseconds) {
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void startCopy(const std::vector<std::string>& steps) {
  std::vector<char*> argv{const_cast<char*>("git")};
  for (const std::string& step : steps)
    argv.push_back(const_cast<char*>(step.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The program's own file, whatever name or path it was started by.
    ::execv("/proc/self/exe", argv.data());
    ::_exit(102);
  }
  if (pid < 0)
    writeStream(2, "stand-in git: fork failed\n");
}

void exitWith(std::uint32_t code) { ::_exit(static_cast<int>(code)); }

namespace {

volatile std::sig_atomic_t exitCodeOnTerm = 0;

void onTerm(int) { ::_exit(exitCodeOnTerm); }

void exitOnTerm(int code) {
  exitCodeOnTerm = code;
  ::signal(SIGTERM, onTerm);
}

// Standard output and standard error on the null device: the pipe is no
// longer held by this process, as a daemon lets it go.
void closeOutput() {
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  ::close(null);
}

// Stops the process that started this one (the tool) and has a process of
// its own continue it milliseconds later.
void stallParent(unsigned long milliseconds) {
  const pid_t parent = ::getppid();
  if (::fork() == 0) {
    sleepMilliseconds(milliseconds);
    ::kill(parent, SIGCONT);
    ::_exit(0);
  }
  ::kill(parent, SIGSTOP);
}

} // namespace

bool runPlatformStep(std::string_view name, std::string_view value) {
  if (name == "fds" && value.empty())
    writeLines(openDescriptors());
  else if (name == "sigs" && value.empty())
    writeLines(ignoredSignals());
  else if (name == "tty" && !value.empty())
    writeTerminal(decodeHex(value));
  else if (name == "ttyline" && value.empty())
    writeStream(1, readTerminalLine());
  else if (name == "kill" && isNumber(value))
    ::raise(std::stoi(std::string(value)));
  else if (name == "ignore" && isNumber(value))
    ::signal(std::stoi(std::string(value)), SIG_IGN);
  else if (name == "onterm" && isNumber(value))
    exitOnTerm(std::stoi(std::string(value)));
  else if (name == "setsid" && value.empty())
    ::setsid();
  else if (name == "closeout" && value.empty())
    closeOutput();
  else if (name == "escape" && value.find(':') != std::string_view::npos)
    // A copy in a session of its own leaves a marker process and ends: that
    // process has left git's group and its parent is gone.
    startCopy({"setsid", "marker:" + std::string(value)});
  else if (name == "pipe" && isAmount(value))
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, std::stoi(std::string(value)));
  else if (name == "stall" && isAmount(value))
    stallParent(std::stoul(std::string(value)));
  else
    return false;
  return true;
}

} // namespace stand_in
