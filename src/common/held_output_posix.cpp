// POSIX: the held output's file, made with mkostemp and unlinked at once,
// so it has no name while the tool writes to it.
#include "common/held_output.h"

#include "common/environment.h"
#include "common/error_text.h"
#include "common/posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace oxbrel {

struct HeldOutputFile::Native {
  std::string folder;
  Descriptor file;
};

namespace {

// TMPDIR when set; /var/tmp otherwise, which is disk where /tmp may be
// memory.
std::string temporaryFolder() {
  const std::optional<std::string> set = lookupEnvironmentVariable("TMPDIR");
  return set && !set->empty() ? *set : std::string("/var/tmp");
}

[[noreturn]] void fail(const std::string& folder, int code) {
  throw HeldOutputFailure(heldOutputFailure(folder, static_cast<unsigned long>(code)));
}

// No signal is handled between the file's making and its unlinking: a
// handler that ends the tool would leave it behind.
class SignalsHeld {
public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
  sigset_t previous_;
};

// The largest single transfer asked of the system.
constexpr std::size_t MOST_AT_ONCE = std::size_t{1} << 30;

} // namespace

HeldOutputFile::HeldOutputFile(const std::string& folder)
    : native_(std::make_unique<Native>()) {
  native_->folder = folder.empty() ? temporaryFolder() : folder;
  std::string path = native_->folder;
  if (path.back() != '/')
    path += '/';
  path += "oxbrel-XXXXXX";
  int made;
  {
    const SignalsHeld held;
    made = ::mkostemp(path.data(), O_CLOEXEC);
    if (made < 0)
      fail(native_->folder, errno);
    if (::unlink(path.c_str()) != 0) {
      const int error = errno;
      ::close(made);
      fail(native_->folder, error);
    }
  }
  // A tool started without standard output would write its blocks here.
  const int file = aboveStandardStreams(made);
  if (file < 0)
    fail(native_->folder, errno);
  native_->file.reset(file);
}

HeldOutputFile::HeldOutputFile(HeldOutputFile&&) noexcept = default;
HeldOutputFile& HeldOutputFile::operator=(HeldOutputFile&&) noexcept = default;
HeldOutputFile::~HeldOutputFile() = default;

void HeldOutputFile::write(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(native_->file.get(), bytes.data(),
                                 std::min(bytes.size(), MOST_AT_ONCE), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR)
        continue;
      fail(native_->folder, errno);
    }
    // Nothing taken and no error: the system has no room for it.
    if (put == 0)
      fail(native_->folder, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
}

void HeldOutputFile::read(std::uint64_t offset, char* destination, std::size_t size) const {
  while (size > 0) {
    const ssize_t got = ::pread(native_->file.get(), destination, std::min(size, MOST_AT_ONCE),
                                static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR)
      continue;
    // Shorter than what was written to it: nothing else has it open.
    if (got <= 0)
      fail(native_->folder, got < 0 ? errno : EIO);
    destination += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

} // namespace oxbrel
