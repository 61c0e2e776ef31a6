// collectOutput: what is kept of a child's output under a limit, and that the
// pipe is always drained to its end in blocks of the right size.
#include "fanout/process/output_collection.h"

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

} // namespace
} // namespace oxbrel
