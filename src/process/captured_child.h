// One started child program whose standard output and standard error go to
// one pipe: started, drained and waited for in separate steps, so that a
// caller can watch several children at once.
#pragma once

#include "common/environment.h"
#include "common/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxbrel {

// A start that failed for want of something a child that ends gives back:
// descriptors, processes, memory (EMFILE, ENFILE, EAGAIN, ENOMEM; on
// Windows their equivalents). Its message is the failure's, as for any
// other start failure.
class StartShortage : public Error {
public:
  using Error::Error;
};

// How the child stands towards the tool's terminal.
enum class ChildAttachment {
  // The tool's standard input and its terminal (console): a prompt reaches
  // the user, and so does the terminal's interrupt reach the child.
  Inherited,
  // The null device as standard input and no terminal at all: on POSIX a
  // session of its own (so also a process group of its own, holding what it
  // starts), on Windows no console of the user's. Nothing it starts can
  // prompt on the terminal, and the terminal's signals do not reach it: the
  // tool passes them on (signalGroup, and the watcher's handler).
  Detached,
  // As Inherited, with everything it starts kept together for ending as a
  // whole: on Windows a job of its own (signalGroup); on POSIX the child
  // stays in the tool's process group, so job control and the terminal
  // treat it as the tool, and the time limit finds what it started itself
  // (child_tree.h).
  Grouped,
};

// What signalGroup asks of a child's group.
enum class GroupSignal {
  Terminate, // POSIX SIGTERM
  Kill,      // POSIX SIGKILL
};

// The environment a child is started with, made once for any number of
// starts: the tool's own with changes set over it, already in the form the
// platform's start takes. Without changes a child gets the tool's own
// environment itself.
class ChildEnvironment {
public:
  ChildEnvironment();
  explicit ChildEnvironment(const EnvironmentChanges& changes);
  ChildEnvironment(ChildEnvironment&&) noexcept;
  ChildEnvironment& operator=(ChildEnvironment&&) noexcept;
  ~ChildEnvironment();

  struct Native;
  // Null without changes.
  const Native* native() const { return native_.get(); }

private:
  std::unique_ptr<Native> native_;
};

class CapturedChild {
public:
  // Starts program (a full path, as findProgram gives it) with commandVector
  // as its arguments, element 0 being the name the child sees itself called
  // by, in workingDirectory (the tool's own when empty), with environment.
  // No pipe or handle of another child reaches it: on Windows it inherits
  // only its standard handles, on POSIX every descriptor the tool makes is
  // close-on-exec.
  // Raises "Error creating pipe (...)" or "Failed to spawn new process
  // (...)", as a StartShortage when the system ran out of something;
  // nothing is left running then.
  CapturedChild(const std::filesystem::path& program, const std::vector<std::string>& commandVector,
                const std::string& workingDirectory, ChildAttachment attachment,
                const ChildEnvironment& environment);
  CapturedChild(CapturedChild&&) noexcept;
  CapturedChild& operator=(CapturedChild&&) noexcept;
  // Closes the pipe and the process handle; a child not waited for goes on
  // (and gets no signal passed on any more).
  ~CapturedChild();

  // Reads at most size (above 0) bytes of output, blocking until some
  // arrive; returns 0 at the end of data (the child and whatever it handed
  // the pipe to are done). Raises "Enforcement failed (...)".
  std::size_t read(char* destination, std::size_t size);

  // Waits for the child to end and returns its exit code bit for bit; on
  // POSIX a child killed by a signal gives minus the signal number. Raises
  // "Wait failed. (...)".
  std::int32_t wait();

  // As wait, without blocking: nothing while the child still runs.
  std::optional<std::int32_t> tryWait();

  // Whether the child has exited, leaving it to be waited for as before
  // (its status stays to be had). Raises what wait raises.
  bool hasExited() const;

  // Sends the signal to everything in the child's group until the child has
  // been waited for, then nothing. A Detached child's group is everything
  // it started that did not leave it (POSIX: its session's process group;
  // Windows: its job, ended as a whole whatever the signal, with the exit
  // code an interrupt gives), and so is a Grouped one's on Windows. An
  // Inherited child, and on POSIX a Grouped one, shares the tool's group:
  // only the child itself gets the signal.
  void signalGroup(GroupSignal signal);

  // The child as the platform knows it: its process id on POSIX (the id of
  // its group too when it is Detached), its process HANDLE on
  // Windows.
  std::intptr_t processHandle() const;

  // The pipe's read end as the platform knows it (a descriptor on POSIX, a
  // HANDLE on Windows), for waiting on several children's pipes at once.
  std::intptr_t outputHandle() const;

  struct Native;

private:
  std::unique_ptr<Native> native_;
};

} // namespace oxbrel
