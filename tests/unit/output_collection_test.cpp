// collectOutput: a child's output kept whole, the pipe drained to its end in
// blocks of the right size. The
// watcher's read step: how far one read may go in each mode.
#include "process/output_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

TEST(CollectOutput, KeepsAllAndReadsToTheEndInBlocks) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t chunk;
  } cases[] = {
      {"nothing written", 0, 4096},
      {"full blocks", 3 * 4096 + 17, 1 << 20},
      {"short reads", 10000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePipe pipe(pattern(c.size), c.chunk);
    HeldOutput output;
    collectOutput(output, [&](char* d, std::size_t n) { return pipe.read(d, n); });

    EXPECT_EQ(output.text(), pipe.content);
    EXPECT_EQ(pipe.position, c.size) << "the pipe was not read to its end";
    ASSERT_FALSE(pipe.results.empty());
    EXPECT_EQ(pipe.results.back(), 0u) << "the last read must be the one that saw the end";
    EXPECT_FALSE(pipe.readAfterEnd);
    for (std::size_t i = 0; i < pipe.requests.size(); ++i)
      EXPECT_EQ(pipe.requests[i], OUTPUT_BLOCK_SIZE) << "read " << i;
  }
}

TEST(CollectOutput, AppendsToWhatTheBufferHolds) {
  FakePipe pipe("abcdef", 2);
  HeldOutput output;
  output.append("x");
  collectOutput(output, [&](char* d, std::size_t n) { return pipe.read(d, n); });
  EXPECT_EQ(output.text(), "xabcdef");
  EXPECT_EQ(pipe.position, 6u);
}

TEST(CollectOutput, ReadErrorPassesThrough) {
  int calls = 0;
  HeldOutput output;
  auto failing = [&](char* d, std::size_t n) -> std::size_t {
    if (++calls == 2)
      throw std::runtime_error("read failed");
    std::memset(d, 'a', n);
    return n;
  };
  EXPECT_THROW(collectOutput(output, failing), std::runtime_error);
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
      {.name = "window far off",
       .mode = ReadMode::Window,
       .window = 1 << 20,
       .held = 0,
       .waiting = 100000,
       .asked = WATCH_READ_SIZE},
      {.name = "window smaller than a read",
       .mode = ReadMode::Window,
       .window = 1000,
       .held = 0,
       .waiting = 100000,
       .asked = 1000},
      {.name = "window nearly full",
       .mode = ReadMode::Window,
       .window = 1 << 20,
       .held = (1 << 20) - 10,
       .waiting = 100000,
       .asked = 10},
      {.name = "window, less waiting than room",
       .mode = ReadMode::Window,
       .window = 1 << 20,
       .held = 0,
       .waiting = 300,
       .asked = WATCH_READ_SIZE},
      {.name = "window, end of data",
       .mode = ReadMode::Window,
       .window = 1 << 20,
       .held = 5,
       .waiting = 0,
       .asked = WATCH_READ_SIZE},
      {.name = "unlimited past the window",
       .mode = ReadMode::Unlimited,
       .window = 1000,
       .held = 5000,
       .waiting = 100000,
       .asked = WATCH_READ_SIZE},
      {.name = "unlimited, end of data",
       .mode = ReadMode::Unlimited,
       .window = 1000,
       .held = 0,
       .waiting = 0,
       .asked = WATCH_READ_SIZE},
      {.name = "discard",
       .mode = ReadMode::Discard,
       .window = 1000,
       .held = 700,
       .waiting = 100000,
       .asked = WATCH_READ_SIZE},
      {.name = "discard, end of data",
       .mode = ReadMode::Discard,
       .window = 1000,
       .held = 700,
       .waiting = 0,
       .asked = WATCH_READ_SIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string held(c.held, 'h');
    FakePipe pipe(pattern(c.waiting), 1 << 20);
    HeldOutput output;
    output.append(held);
    std::vector<char> scratch(WATCH_READ_SIZE);
    const std::size_t got = readWatchedOutput(output, c.mode, c.window, scratch.data(),
                                              [&](char* d, std::size_t n) { return pipe.read(d, n); });

    ASSERT_EQ(pipe.requests.size(), 1u);
    EXPECT_EQ(pipe.requests[0], c.asked);
    EXPECT_EQ(got, std::min(c.asked, c.waiting));
    const std::string kept = c.mode == ReadMode::Discard ? "" : pipe.content.substr(0, got);
    EXPECT_EQ(output.text(), held + kept);
    if (c.mode == ReadMode::Window) {
      EXPECT_LE(output.size(), c.window);
    }
  }
}

} // namespace
} // namespace oxbrel
