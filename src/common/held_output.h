// A run's output held until its block's turn: in memory while it is small,
// in an unlinked temporary file once it is not, read back in parts.
#pragma once

#include "common/byte_buffer.h"
#include "common/error.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace oxbrel {

// How much of one output stays in memory: far more than a fetch, status or
// short log writes, so those never touch a file.
inline constexpr std::size_t HELD_IN_MEMORY = std::size_t{8} << 20;
// How much all outputs held at once keep in memory together: many runs at
// once, each under HELD_IN_MEMORY (or at its read window), would otherwise
// add up to as much as the count of runs allows.
inline constexpr std::size_t HELD_MEMORY_BUDGET = std::size_t{32} << 20;
// What an output on file keeps in memory before it writes it there, and how
// much of it is read back at a time.
inline constexpr std::size_t HELD_FILE_TAIL = std::size_t{64} << 10;
inline constexpr std::size_t HELD_PART_SIZE = std::size_t{256} << 10;

// A failure of the file that holds an output: it could not be made, written
// or read back. Worded by heldOutputFailure.
class HeldOutputFailure : public Error {
public:
  explicit HeldOutputFailure(const Error& error) : Error(error) {}
};

// The bytes in memory that the held outputs share. Taken and given back by
// any thread (Windows reads each run on a thread of its own).
class HeldMemoryBudget {
public:
  explicit HeldMemoryBudget(std::size_t limit) : limit_(limit) {}
  HeldMemoryBudget(const HeldMemoryBudget&) = delete;
  HeldMemoryBudget& operator=(const HeldMemoryBudget&) = delete;

  // False, taking nothing, when count more would pass the limit.
  bool take(std::size_t count);
  void giveBack(std::size_t count) { used_.fetch_sub(count, std::memory_order_relaxed); }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }

private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

// The budget of every output held by the tool: HELD_MEMORY_BUDGET.
HeldMemoryBudget& sharedHeldMemoryBudget();

struct HeldOutputLimits {
  // Past this many bytes the output moves to a file.
  std::size_t inMemory = HELD_IN_MEMORY;
  // The budget whose refusal moves it there too.
  HeldMemoryBudget* budget = &sharedHeldMemoryBudget();
  // The most bytes a part read back holds (at least 4).
  std::size_t partSize = HELD_PART_SIZE;
  // Where the file is made; empty: the system's folder for temporary files
  // (POSIX: TMPDIR, else /var/tmp, since /tmp is memory on some systems;
  // Windows: the user's temporary folder).
  std::string folder;
};

// The temporary file behind a held output: nobody else can open it, and
// nothing of it is left once it is closed or the tool ends however it
// ends (POSIX: unlinked as it is made; Windows: deleted on close). Its
// failures raise HeldOutputFailure, naming the folder, with the system's text.
class HeldOutputFile {
public:
  explicit HeldOutputFile(const std::string& folder);
  HeldOutputFile(HeldOutputFile&&) noexcept;
  HeldOutputFile& operator=(HeldOutputFile&&) noexcept;
  ~HeldOutputFile();

  // All of bytes at offset.
  void write(std::uint64_t offset, std::string_view bytes);
  // Exactly size bytes from offset, which the file holds.
  void read(std::uint64_t offset, char* destination, std::size_t size) const;

  struct Native;

private:
  std::unique_ptr<Native> native_;
};

// Grows as ByteBuffer does (reserveTail, commit, append), from one thread at
// a time. Up to limits.inMemory bytes, and while the budget allows, the
// output is in memory; beyond, it moves to a HeldOutputFile and keeps in
// memory only its last HELD_FILE_TAIL bytes or so. Anything that adds bytes
// may then raise HeldOutputFailure; before the move, nothing but what
// ByteBuffer raises. A moved-from output is empty, in memory.
class HeldOutput {
public:
  explicit HeldOutput(HeldOutputLimits limits = {});
  HeldOutput(HeldOutput&& other) noexcept;
  HeldOutput& operator=(HeldOutput&& other) noexcept;
  ~HeldOutput();

  char* reserveTail(std::size_t count);
  void commit(std::size_t count);
  std::size_t spare() const { return memory_.spare(); }
  void append(std::string_view bytes);

  std::size_t size() const { return onFile_ + memory_.size(); }
  bool empty() const { return size() == 0; }
  // The last byte; the output must not be empty.
  char back() const;
  // Whether it has moved to its file.
  bool onFile() const { return file_ != nullptr; }

  // Hands every byte to take, in order, in parts. In memory: one part, the
  // whole output. On file: parts of at most limits.partSize bytes, each but
  // the last ending after its last line feed, or, a line being longer than
  // a part, between two UTF-8 characters, so that a writer may take each
  // on its own; last is set for the final part only.
  using PartTaker = std::function<void(std::string_view part, bool last)>;
  void readBack(const PartTaker& take) const;
  // All of it at once, for a caller that knows it to be small.
  std::string text() const;

private:
  void moveToFile();
  void writeTail();
  void release() noexcept;

  HeldOutputLimits limits_;
  // In memory: the whole output. On file: what is not written there yet.
  ByteBuffer memory_;
  std::unique_ptr<HeldOutputFile> file_;
  // How many bytes the file holds, and the last of them.
  std::size_t onFile_ = 0;
  char lastOnFile_ = 0;
};

} // namespace oxbrel
