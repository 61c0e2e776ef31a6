// A file written whole or not at all.
#include "record/replacement_file.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/signal_leftover.h"

#include <cerrno>

namespace oxbrel {
namespace {

// Names tried before giving up, should stale files of an earlier process
// with the same id be in the way.
constexpr unsigned TEMPORARY_NAME_TRIES = 100;

} // namespace

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {
  std::optional<std::string> destination = followLinks(target_);
  if (!destination)
    fail(runtimeErrorText(errno));
  destination_ = std::move(*destination);
  // The rename would fail only at the end.
  if (namesDirectory(destination_))
    fail(runtimeErrorText(EISDIR));
  // Beside the file written, so that the rename stays on its file system.
  const std::string stem = destination_ + ".tmp-" + std::to_string(currentProcessId()) + "-";
  for (unsigned attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    std::string candidate = stem + std::to_string(attempt);
    file_.reset(createNewFile(candidate));
    if (file_) {
      temporary_ = std::move(candidate);
      leftoverSlot_ = noteSignalLeftover(temporary_);
      return;
    }
    if (errno != EEXIST)
      break;
  }
  fail(runtimeErrorText(errno));
}

ReplacementFile::~ReplacementFile() {
  if (temporary_.empty())
    return;
  file_.reset();
  removeFile(temporary_);
  forgetSignalLeftover(leftoverSlot_);
}

void ReplacementFile::replace(std::string_view contents) {
  errno = 0;
  std::FILE* file = file_.get();
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size() &&
                       std::fflush(file) == 0;
  const int writeError = errno;
  const bool closed = std::fclose(file_.release()) == 0;
  if (!written || !closed)
    fail(runtimeErrorText(!written ? writeError : errno));
  if (const std::optional<std::string> failure = renameOver(temporary_, destination_))
    fail(*failure);
  // A signal from here on finds the name gone: nothing to remove.
  forgetSignalLeftover(leftoverSlot_);
  temporary_.clear();
}

void ReplacementFile::fail(const std::string& reason) const {
  throw Error("Cannot write file `" + target_ + "' (" + reason + ")");
}

} // namespace oxbrel
