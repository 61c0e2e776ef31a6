// One started child program whose standard output and standard error go to
// one pipe: started, drained and waited for in separate steps, so that a
// caller can watch several children at once.
#pragma once

#include "common/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// What the child reads as standard input.
enum class ChildInput {
  Inherited,  // the tool's own
  NullDevice, // nothing: several children cannot share one input
};

class CapturedChild {
public:
  // Starts program (a full path, as findProgram gives it) with commandVector
  // as its arguments, element 0 being the name the child sees itself called
  // by, in workingDirectory (the tool's own when empty). No pipe or handle
  // of another child reaches it: on Windows it inherits only its standard
  // handles, on POSIX every descriptor the tool makes is close-on-exec.
  // Raises "Error creating pipe (...)" or "Failed to spawn new process
  // (...)", as a StartShortage when the system ran out of something;
  // nothing is left running then.
  CapturedChild(const std::filesystem::path& program, const std::vector<std::string>& commandVector,
                const std::string& workingDirectory, ChildInput input);
  CapturedChild(CapturedChild&&) noexcept;
  CapturedChild& operator=(CapturedChild&&) noexcept;
  // Closes the pipe and the process handle; a child not waited for goes on.
  ~CapturedChild();

  // Reads at most size (above 0) bytes of output, blocking until some
  // arrive; returns 0 at the end of data (the child and whatever it handed
  // the pipe to are done). Raises "Enforcement failed (...)".
  std::size_t read(char* destination, std::size_t size);

  // Waits for the child to end and returns its exit code bit for bit; on
  // POSIX a child killed by a signal gives minus the signal number. Raises
  // "Wait failed. (...)".
  std::int32_t wait();

  // The pipe's read end as the platform knows it (a descriptor on POSIX, a
  // HANDLE on Windows), for waiting on several children's pipes at once.
  std::intptr_t outputHandle() const;

  struct Native;

private:
  std::unique_ptr<Native> native_;
};

} // namespace oxbrel
