// POSIX: posix_spawn with the streams redirected to unlinked temporary files.
#include "support/run_process.h"

#include "common/posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <thread>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Starts a child with posix_spawn and returns its status, its output and, on a terminal, each
// piece of output with its time. runProcess queues the stream redirections as file actions,
// spawns, drains the pseudo-terminal if one is in use, waits for the child and only then reads the
// capture files. Plain files rather than pipes take the output, so a child that writes a lot
// cannot block while this process waits. Checked system calls that fail end in fail, which throws
// std::runtime_error.
extern char** environ;

namespace oxbrel::test {
namespace {

// The error number is a parameter because ptsname_r and posix_spawn return it, while the other
// calls leave it in errno.
[[noreturn]] void fail(const std::string& what, int code) {
  throw std::runtime_error(what + ": " + std::strerror(code));
}

// An anonymous file: unlinked at once, gone when the descriptor closes.
Descriptor captureFile() {
  std::string name = (std::filesystem::temp_directory_path() / "oxbrel-capture-XXXXXX").string();
  // mkostemp fills in the X's within name itself, so the same string then serves unlink. O_CLOEXEC
  // keeps this descriptor out of the child, which gets only the duplicate made on its stdout or
  // stderr.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    fail("mkostemp", errno);
  ::unlink(name.c_str());
  return Descriptor(fd);
}

std::string readAll(int fd) {
  // The child's duplicate shares this file offset, which stands after the last byte written, so
  // without the rewind nothing would be read.
  if (::lseek(fd, 0, SEEK_SET) < 0)
    fail("lseek", errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      fail("read", errno);
    }
    if (got == 0)
      return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Inherited entries that options name are left out first, then those with a value are added. With
// A=0 inherited, a value "1" gives just A=1, and an entry without a value removes A.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!options.environment.contains(text.substr(0, text.find('='))))
      entries.push_back(text);
  }
  for (const auto& [name, value] : options.environment)
    if (value)
      entries.push_back(name + "=" + *value);
  return entries;
}

// The result borrows the strings' storage, so texts must outlive it unchanged. The closing null is
// how posix_spawn finds the end of argv and envp.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& text : texts)
    result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

struct PseudoTerminal {
  Descriptor master;
  Descriptor slave;
};

// A raw pseudo-terminal: the child sees a terminal (isatty is true) and its
// bytes reach the master side unchanged.
void setColumns(int terminal, std::size_t columns) {
  // Both sides share one size, so setting it through the master changes what the child reads from
  // the slave.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (::ioctl(terminal, TIOCSWINSZ, &size) != 0)
    fail("TIOCSWINSZ", errno);
}

PseudoTerminal openPseudoTerminal() {
  PseudoTerminal terminal;
  // O_NOCTTY keeps the terminal from becoming this process's own controlling terminal.
  terminal.master = Descriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.master.get() < 0)
    fail("posix_openpt", errno);
  // The slave cannot be opened until it has been granted and unlocked.
  if (::grantpt(terminal.master.get()) != 0 || ::unlockpt(terminal.master.get()) != 0)
    fail("grantpt/unlockpt", errno);
  char name[256];
  if (const int code = ::ptsname_r(terminal.master.get(), name, sizeof name); code != 0)
    fail("ptsname_r", code);
  terminal.slave = Descriptor(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.slave.get() < 0)
    fail(std::string("open ") + name, errno);
  // Without raw mode the terminal's output processing would turn "a\n" into "a\r\n". It is set
  // before the child exists, so it holds from the first byte.
  termios mode;
  if (::tcgetattr(terminal.slave.get(), &mode) != 0)
    fail("tcgetattr", errno);
  ::cfmakeraw(&mode);
  if (::tcsetattr(terminal.slave.get(), TCSANOW, &mode) != 0)
    fail("tcsetattr", errno);
  return terminal;
}

// A pseudo-terminal as a user's, for a child that makes it its controlling
// terminal by opening the slave by name once it leads a session.
Descriptor openControllingTerminal(std::string& slaveName) {
  // Unlike openPseudoTerminal, this leaves the default mode in place, so a typed control character
  // such as Ctrl-C can still raise a signal. The slave is not opened here; only its name goes back
  // to the caller.
  Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0)
    fail("posix_openpt", errno);
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    fail("grantpt/unlockpt", errno);
  char name[256];
  if (const int code = ::ptsname_r(master.get(), name, sizeof name); code != 0)
    fail("ptsname_r", code);
  slaveName = name;
  return master;
}

// Reads the master side until every slave descriptor is closed (EIO), or
// until the hang-up point, where the master is closed; the terminal events
// come as their byte counts are reached, and the replies are typed.
void readTerminal(Descriptor& master, pid_t child, const ProcessOptions& options,
                  ProcessResult& result, std::chrono::steady_clock::time_point start) {
  char buffer[65536];
  std::size_t nextEvent = 0;
  std::size_t reply = 0;
  // Each search starts after the previous match, so the same text awaited twice needs two
  // occurrences.
  std::size_t searchFrom = 0;
  for (;;) {
    while (reply < options.terminalReplies.size()) {
      const auto& [awaited, typed] = options.terminalReplies[reply];
      // The search covers all text gathered so far, so an awaited text split between two reads is
      // still found.
      const std::size_t found = result.terminal.find(awaited, searchFrom);
      if (found == std::string::npos)
        break;
      if (::write(master.get(), typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        fail("write to the terminal", errno);
      searchFrom = found + awaited.size();
      ++reply;
    }
    // Events fire strictly in list order: one whose byte count is not reached holds back those
    // behind it. A count of 0 fires before the first read.
    while (nextEvent < options.terminalEvents.size() &&
           result.terminal.size() >= options.terminalEvents[nextEvent].afterBytes) {
      const ProcessOptions::TerminalEvent& event = options.terminalEvents[nextEvent++];
      std::this_thread::sleep_for(std::chrono::milliseconds(event.delayMilliseconds));
      // The resize comes before the signal, so a child that reacts to the signal finds the new
      // width.
      if (event.columns != 0)
        setColumns(master.get(), event.columns);
      if (event.signal != 0)
        ::kill(child, event.signal);
    }
    std::size_t room = sizeof buffer;
    // Capping the read keeps the total from passing the hang-up point, so the subtraction cannot
    // wrap. With a limit of 100 and 60 bytes read, at most 40 more are taken.
    if (options.terminalHangUpAfter)
      room = std::min(room, *options.terminalHangUpAfter - result.terminal.size());
    // master is the caller's descriptor, so this reset closes the last hold on that side and the
    // terminal hangs up for the child.
    if (room == 0) {
      master.reset();
      return;
    }
    const ssize_t got = ::read(master.get(), buffer, room);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return; // EIO: no writer is left
    // The time is taken when the read returns. A chunk is what one read delivered, which need not
    // match one write of the child.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    result.terminal.append(buffer, static_cast<std::size_t>(got));
    result.terminalChunks.push_back({elapsed.count(), std::string(buffer, static_cast<std::size_t>(got))});
  }
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty())
    throw std::runtime_error("runProcess: empty argument vector");
  Descriptor out = captureFile();
  Descriptor err = captureFile();

  // The child carries out the actions in the order they are added, so a later one on the same
  // descriptor replaces an earlier one.
  SpawnActions actions;
  const std::string input = options.standardInput.empty() ? "/dev/null" : options.standardInput;
  if (options.withoutStandardInput)
    posix_spawn_file_actions_addclose(actions.get(), STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  const bool onTerminal = options.standardOutputTerminal || options.standardErrorTerminal;
  PseudoTerminal terminal;
  if (onTerminal) {
    terminal = openPseudoTerminal();
    if (options.terminalColumns != 0)
      setColumns(terminal.master.get(), options.terminalColumns);
  }
  std::string controllingName;
  SpawnAttributes attributes;
  if (options.controllingTerminal) {
    terminal.master = openControllingTerminal(controllingName);
    // Opened after the new session starts, so it becomes the session's
    // terminal, with the session's one group as the foreground.
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
    // Takes the place of the standard input queued above.
    posix_spawn_file_actions_addclose(actions.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, controllingName.c_str(), O_RDWR,
                                     0);
  }
  // The terminal wins over a path. With either of them nothing reaches the capture file, and
  // standardOutput stays empty.
  if (options.standardOutputTerminal)
    posix_spawn_file_actions_adddup2(actions.get(), terminal.slave.get(), STDOUT_FILENO);
  else if (options.standardOutputPath.empty())
    posix_spawn_file_actions_adddup2(actions.get(), out.get(), STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO,
                                     options.standardOutputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(
      actions.get(), options.standardErrorTerminal ? terminal.slave.get() : err.get(), STDERR_FILENO);
  // Added after the redirections, so relative stream paths are still resolved in this process's
  // directory.
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str());

  // Must stay alive until posix_spawn returns, since environmentPointers points into it.
  const std::vector<std::string> environment = childEnvironment(options);
  std::vector<char*> argumentPointers = pointers(argv);
  std::vector<char*> environmentPointers = pointers(environment);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  // argv[0] is used as a path; posix_spawn does not search PATH.
  const int spawned = posix_spawn(&pid, argv[0].c_str(), actions.get(), attributes.get(),
                                  argumentPointers.data(), environmentPointers.data());
  if (spawned != 0)
    fail("posix_spawn " + argv[0], spawned);

  ProcessResult result;
  if (onTerminal || options.controllingTerminal) {
    // While this process held a slave descriptor, reading the master would not end when the child
    // exits.
    terminal.slave.reset();
    readTerminal(terminal.master, pid, options, result, start);
  }

  int waitStatus;
  while (::waitpid(pid, &waitStatus, 0) < 0)
    if (errno != EINTR)
      fail("waitpid", errno);

  // Exit code 3 gives 3; death by signal 9 gives -9, so the sign tells the two apart.
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
  // Read only after the wait, when the child has written all it will.
  result.standardOutput = readAll(out.get());
  result.standardError = readAll(err.get());
  return result;
}

} // namespace oxbrel::test
