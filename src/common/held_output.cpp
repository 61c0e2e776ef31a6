// A run's output held until its turn: the portable part, which decides
// where the bytes are and hands them back in parts.
#include "common/held_output.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace oxbrel {

bool HeldMemoryBudget::take(std::size_t count) {
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (count > limit_ - used)
      return false;
  } while (!used_.compare_exchange_weak(used, used + count, std::memory_order_relaxed));
  return true;
}

HeldMemoryBudget& sharedHeldMemoryBudget() {
  static HeldMemoryBudget budget(HELD_MEMORY_BUDGET);
  return budget;
}

HeldOutput::HeldOutput(HeldOutputLimits limits) : limits_(std::move(limits)) {}

HeldOutput::HeldOutput(HeldOutput&& other) noexcept
    : limits_(std::move(other.limits_)), memory_(std::move(other.memory_)),
      file_(std::move(other.file_)), onFile_(std::exchange(other.onFile_, 0)),
      lastOnFile_(other.lastOnFile_) {}

HeldOutput& HeldOutput::operator=(HeldOutput&& other) noexcept {
  if (this != &other) {
    release();
    limits_ = std::move(other.limits_);
    memory_ = std::move(other.memory_);
    file_ = std::move(other.file_);
    onFile_ = std::exchange(other.onFile_, 0);
    lastOnFile_ = other.lastOnFile_;
  }
  return *this;
}

HeldOutput::~HeldOutput() { release(); }

// What the output took of the budget goes back; its file goes away.
void HeldOutput::release() noexcept {
  if (!file_)
    limits_.budget->giveBack(memory_.size());
  file_.reset();
  memory_ = ByteBuffer();
  onFile_ = 0;
}

char* HeldOutput::reserveTail(std::size_t count) {
  // On file the tail goes out before it would grow past its size.
  if (file_ && memory_.size() + count > HELD_FILE_TAIL && !memory_.empty())
    writeTail();
  return memory_.reserveTail(count);
}

void HeldOutput::commit(std::size_t count) {
  memory_.commit(count);
  if (file_) {
    if (memory_.size() >= HELD_FILE_TAIL)
      writeTail();
    return;
  }
  if (memory_.size() <= limits_.inMemory && limits_.budget->take(count))
    return;
  // The new bytes were not taken from the budget; those before them were.
  limits_.budget->giveBack(memory_.size() - count);
  moveToFile();
}

void HeldOutput::append(std::string_view bytes) {
  if (bytes.empty())
    return;
  if (file_ && memory_.size() + bytes.size() > HELD_FILE_TAIL) {
    if (!memory_.empty())
      writeTail();
    // A large piece goes to the file as it is, not through the tail.
    if (bytes.size() >= HELD_FILE_TAIL) {
      file_->write(onFile_, bytes);
      onFile_ += bytes.size();
      lastOnFile_ = bytes.back();
      return;
    }
  }
  std::memcpy(reserveTail(bytes.size()), bytes.data(), bytes.size());
  commit(bytes.size());
}

// Called with the budget already given back. On a failure the output is
// left empty and in memory: the run that held it fails, its bytes unwritten.
void HeldOutput::moveToFile() {
  try {
    auto file = std::make_unique<HeldOutputFile>(limits_.folder);
    file->write(0, memory_.view());
    onFile_ = memory_.size();
    lastOnFile_ = memory_.view().back();
    file_ = std::move(file);
  } catch (...) {
    memory_ = ByteBuffer();
    onFile_ = 0;
    throw;
  }
  memory_ = ByteBuffer();
}

void HeldOutput::writeTail() {
  file_->write(onFile_, memory_.view());
  onFile_ += memory_.size();
  lastOnFile_ = memory_.view().back();
  memory_.clear();
}

char HeldOutput::back() const { return memory_.empty() ? lastOnFile_ : memory_.view().back(); }

namespace {

// Where a full part is cut: after its last line feed, or else before a
// UTF-8 character its end would split.
std::size_t partEnd(const char* part, std::size_t size) {
  for (std::size_t end = size; end > 0; --end)
    if (part[end - 1] == '\n')
      return end;
  for (std::size_t back = 1; back <= 3 && back < size; ++back) {
    const auto byte = static_cast<unsigned char>(part[size - back]);
    if ((byte & 0xC0) == 0x80)
      continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

} // namespace

void HeldOutput::readBack(const PartTaker& take) const {
  if (!file_) {
    take(memory_.view(), true);
    return;
  }
  const std::size_t partSize = std::max<std::size_t>(limits_.partSize, 4);
  const auto part = std::make_unique<char[]>(partSize);
  const std::size_t total = size();
  std::size_t position = 0;
  // Bytes carried over from the last part, at the start of this one.
  std::size_t held = 0;
  for (;;) {
    std::size_t count = std::min(partSize - held, total - position);
    char* destination = part.get() + held;
    held += count;
    if (position < onFile_) {
      const std::size_t fromFile = std::min(count, onFile_ - position);
      file_->read(position, destination, fromFile);
      destination += fromFile;
      position += fromFile;
      count -= fromFile;
    }
    if (count > 0)
      std::memcpy(destination, memory_.data() + (position - onFile_), count);
    position += count;
    if (position == total) {
      take({part.get(), held}, true);
      return;
    }
    const std::size_t end = partEnd(part.get(), held);
    take({part.get(), end}, false);
    std::memmove(part.get(), part.get() + end, held - end);
    held -= end;
  }
}

std::string HeldOutput::text() const {
  std::string all;
  all.reserve(size());
  readBack([&](std::string_view part, bool) { all += part; });
  return all;
}

} // namespace oxbrel
