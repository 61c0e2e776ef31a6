// ByteBuffer: what a move leaves behind, and requests too large to hold.
#include "common/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace oxbrel {
namespace {

// Checks ByteBuffer through its content after each operation. Moves are tried with short, large
// and empty content, and every moved-from buffer is appended to again, so it must be empty and
// still usable. The other tests cover self-move, refused sizes and repeated growth.
TEST(ByteBuffer, MoveTakesTheContentAndLeavesAnEmptyUsableBuffer) {
  const std::string large(10000, 'x');
  for (const std::string& content : {std::string("abc"), large, std::string()}) {
    SCOPED_TRACE(content.size());
    ByteBuffer source;
    source.append(content);
    ByteBuffer constructed(std::move(source));
    EXPECT_EQ(constructed.view(), content);
    EXPECT_TRUE(source.empty());
    source.append("after the move");
    EXPECT_EQ(source.view(), "after the move");

    ByteBuffer assigned;
    assigned.append("replaced");
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.view(), content);
    EXPECT_TRUE(constructed.empty());
    constructed.append(large);
    EXPECT_EQ(constructed.view(), large);
  }
}

TEST(ByteBuffer, SelfMoveKeepsTheContent) {
  ByteBuffer buffer;
  buffer.append("kept");
  ByteBuffer& alias = buffer;
  // Both sides are the same object here, so a move that first released the target would lose the
  // content.
  buffer = std::move(alias);
  EXPECT_EQ(buffer.view(), "kept");
}

// Requests whose total no object can have are refused before any doubling,
// which would otherwise wrap to a capacity of zero and never end.
TEST(ByteBuffer, RequestBeyondTheLargestObjectRaises) {
  constexpr std::size_t largest = static_cast<std::size_t>(PTRDIFF_MAX);
  // The total of held and requested is what counts: 1 on top of the largest object is one too
  // many, and 5000 plus the maximum less 100 would wrap to 4899 and look like a small request.
  const struct {
    const char* name;
    std::size_t held;
    std::size_t requested;
  } cases[] = {
      {"everything, empty buffer", 0, std::numeric_limits<std::size_t>::max()},
      {"one past the largest object, empty buffer", 0, largest + 1},
      {"largest object on top of content", 1, largest},
      {"everything on top of a block", 5000, std::numeric_limits<std::size_t>::max() - 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer buffer;
    buffer.append(std::string(c.held, 'a'));
    EXPECT_THROW(buffer.reserveTail(c.requested), std::length_error);
    // A refused request must leave the earlier content as it was.
    EXPECT_EQ(buffer.view(), std::string(c.held, 'a'));
  }
}

TEST(ByteBuffer, GrowsAcrossManyDoublings) {
  ByteBuffer buffer;
  std::string expected;
  // Sizes run 1, 3, 9 up to 531441, 797161 bytes in all. The letters cycle through b, d and j, so
  // neighbouring pieces differ and a misplaced copy shows.
  for (std::size_t size = 1; size <= (1u << 20); size *= 3) {
    const std::string piece(size, static_cast<char>('a' + size % 26));
    buffer.append(piece);
    expected += piece;
  }
  EXPECT_EQ(buffer.view(), expected);
}

} // namespace
} // namespace oxbrel
