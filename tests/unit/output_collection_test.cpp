// collectOutput: what is kept of a child's output under a limit, and that the
// pipe is always drained to its end in blocks of the right size. The
// watcher's read step: how far one read may go in each mode.
#include "process/output_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace oxbrel {
namespace {

// A pipe that hands out its content in chunks of at most `chunk` bytes per
// read (as a pipe returns what has arrived so far), recording every request.
struct FakePipe {
  FakePipe(std::string bytes, std::size_t chunkSize) : content(std::move(bytes)), chunk(chunkSize) {}

  std::string content;
  std::size_t chunk;
  std::size_t position = 0;
  std::vector<std::size_t> requests; // size asked for, per read
  std::vector<std::size_t> results;  // bytes handed out, per read
  bool readAfterEnd = false;

  std::size_t read(char* destination, std::size_t size) {
    if (!results.empty() && results.back() == 0)
      readAfterEnd = true;
    const std::size_t got = std::min({size, chunk, content.size() - position});
    std::memcpy(destination, content.data() + position, got);
    position += got;
    requests.push_back(size);
    results.push_back(got);
    return got;
  }
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF); // NULs, CRs, LFs, 0x1A among them
  return bytes;
}

TEST(CollectOutput, KeepsUpToTheLimitAndDrainsTheRest) {
  constexpr std::uint32_t UNLIMITED = std::numeric_limits<std::uint32_t>::max();
  const struct {
    const char* name;
    std::size_t size;
    std::uint32_t limit;
    std::size_t chunk;
  } cases[] = {
      {"nothing written", 0, UNLIMITED, 4096},
      {"unlimited, full blocks", 3 * 4096 + 17, UNLIMITED, 1 << 20},
      {"unlimited, short reads", 10000, UNLIMITED, 1000},
      {"limit below the first block", 10000, 100, 1 << 20},
      {"limit below the output, short reads", 10000, 4500, 1000},
      {"limit on a block boundary", 3 * 4096, 2 * 4096, 1 << 20},
      {"limit on a block boundary, output ends there", 2 * 4096, 2 * 4096, 1 << 20},
      {"limit above the output", 5000, 6000, 1 << 20},
      {"limit equal to the output", 5000, 5000, 700},
      {"limit zero", 9000, 0, 1 << 20},
      {"limit zero, nothing written", 0, 0, 1 << 20},
      {"limit one", 3, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePipe pipe(pattern(c.size), c.chunk);
    ByteBuffer output;
    collectOutput(output, c.limit, [&](char* d, std::size_t n) { return pipe.read(d, n); });

    const std::size_t kept = std::min<std::size_t>(c.size, c.limit);
    EXPECT_EQ(output.view(), std::string_view(pipe.content).substr(0, kept));
    EXPECT_EQ(pipe.position, c.size) << "the pipe was not read to its end";
    ASSERT_FALSE(pipe.results.empty());
    EXPECT_EQ(pipe.results.back(), 0u) << "the last read must be the one that saw the end";
    EXPECT_FALSE(pipe.readAfterEnd);

    // Each request is min(remaining, block size) while keeping, and a full
    // block once keeping has stopped.
    std::size_t keptSoFar = 0;
    for (std::size_t i = 0; i < pipe.requests.size(); ++i) {
      const std::size_t remaining = c.limit - keptSoFar;
      const std::size_t expected =
          remaining > 0 ? std::min(remaining, OUTPUT_BLOCK_SIZE) : OUTPUT_BLOCK_SIZE;
      EXPECT_EQ(pipe.requests[i], expected) << "read " << i;
      if (remaining > 0)
        keptSoFar += pipe.results[i];
    }
  }
}

TEST(CollectOutput, AppendsToWhatTheBufferHolds) {
  FakePipe pipe("abcdef", 2);
  ByteBuffer output;
  output.append("x");
  collectOutput(output, 4, [&](char* d, std::size_t n) { return pipe.read(d, n); });
  EXPECT_EQ(output.view(), "xabcd");
  EXPECT_EQ(pipe.position, 6u);
}

// Far past 4 GiB kept, the fan-out's NO_OUTPUT_LIMIT still keeps whole
// blocks, and a limit above 4 GiB still counts down to its last byte.
TEST(KeepableBlockSize, CountsInSixtyFourBits) {
  constexpr std::uint64_t GiB4 = std::uint64_t{1} << 32;
  const struct {
    std::uint64_t kept;
    OutputLimit limit;
    std::size_t expected;
  } cases[] = {
      {0, NO_OUTPUT_LIMIT, OUTPUT_BLOCK_SIZE},
      {GiB4 - 1, NO_OUTPUT_LIMIT, OUTPUT_BLOCK_SIZE},
      {GiB4, NO_OUTPUT_LIMIT, OUTPUT_BLOCK_SIZE},
      {GiB4 * 1024, NO_OUTPUT_LIMIT, OUTPUT_BLOCK_SIZE},
      {NO_OUTPUT_LIMIT - 1, NO_OUTPUT_LIMIT, OUTPUT_BLOCK_SIZE},
      {GiB4 - 1, GiB4 - 1, 0},
      {GiB4 - 10, GiB4 - 1, 9},
      {GiB4 - 1, GiB4 + 5000, OUTPUT_BLOCK_SIZE},
      {GiB4 + 4000, GiB4 + 5000, 1000},
      {GiB4 + 5000, GiB4 + 5000, 0},
      {GiB4 * 3, GiB4 * 3 + 1, 1},
      {0, 0, 0},
      {10, 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keepableBlockSize(c.kept, c.limit), c.expected)
        << "kept " << c.kept << ", limit " << c.limit;
}

TEST(CollectOutput, ReadErrorPassesThrough) {
  int calls = 0;
  ByteBuffer output;
  auto failing = [&](char* d, std::size_t n) -> std::size_t {
    if (++calls == 2)
      throw std::runtime_error("read failed");
    std::memset(d, 'a', n);
    return n;
  };
  EXPECT_THROW(collectOutput(output, 10, failing), std::runtime_error);
  EXPECT_EQ(calls, 2);
}

// One read as a watched run's mode allows: a window is never overrun, and
// discarded output never reaches the run's buffer.
TEST(ReadWatchedOutput, TakesWhatTheModeAllows) {
  const struct {
    const char* name;
    ReadMode mode;
    std::size_t window;
    std::size_t held;    // bytes the run's output holds already
    std::size_t waiting; // bytes in the pipe
    std::size_t asked;   // what the read may ask for
  } cases[] = {
      {"window far off", ReadMode::Window, 1 << 20, 0, 100000, WATCH_READ_SIZE},
      {"window smaller than a read", ReadMode::Window, 1000, 0, 100000, 1000},
      {"window nearly full", ReadMode::Window, 1 << 20, (1 << 20) - 10, 100000, 10},
      {"window, less waiting than room", ReadMode::Window, 1 << 20, 0, 300, WATCH_READ_SIZE},
      {"window, end of data", ReadMode::Window, 1 << 20, 5, 0, WATCH_READ_SIZE},
      {"unlimited past the window", ReadMode::Unlimited, 1000, 5000, 100000, WATCH_READ_SIZE},
      {"unlimited, end of data", ReadMode::Unlimited, 1000, 0, 0, WATCH_READ_SIZE},
      {"discard", ReadMode::Discard, 1000, 700, 100000, WATCH_READ_SIZE},
      {"discard, end of data", ReadMode::Discard, 1000, 700, 0, WATCH_READ_SIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string held(c.held, 'h');
    FakePipe pipe(pattern(c.waiting), 1 << 20);
    ByteBuffer output;
    output.append(held);
    std::vector<char> scratch(WATCH_READ_SIZE);
    const std::size_t got = readWatchedOutput(output, c.mode, c.window, scratch.data(),
                                              [&](char* d, std::size_t n) { return pipe.read(d, n); });

    ASSERT_EQ(pipe.requests.size(), 1u);
    EXPECT_EQ(pipe.requests[0], c.asked);
    EXPECT_EQ(got, std::min(c.asked, c.waiting));
    const std::string kept = c.mode == ReadMode::Discard ? "" : pipe.content.substr(0, got);
    EXPECT_EQ(output.view(), held + kept);
    if (c.mode == ReadMode::Window) {
      EXPECT_LE(output.size(), c.window);
    }
  }
}

} // namespace
} // namespace oxbrel
