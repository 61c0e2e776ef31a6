// A growable byte buffer whose growth need not copy its content.
#include "common/byte_buffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace oxbrel {

namespace {

// No object may be larger; below it the sums and doublings cannot wrap.
constexpr std::size_t MAX_CAPACITY = PTRDIFF_MAX;
constexpr std::size_t MIN_CAPACITY = 4096;

} // namespace

// Zeroing the other's counts keeps them in step with its pointer, which the move leaves null.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

char* ByteBuffer::reserveTail(std::size_t count) {
  if (capacity_ - size_ < count) {
    // Compared by subtraction because size_ + count could wrap; the sum below is formed only once
    // it is known to fit.
    if (count > MAX_CAPACITY - size_)
      throw std::length_error("ByteBuffer: more than PTRDIFF_MAX bytes");
    const std::size_t needed = size_ + count;
    std::size_t capacity = capacity_ < MIN_CAPACITY ? MIN_CAPACITY : capacity_;
    // With 5000 bytes held in 8192 and 10000 more wanted, needed is 15000 and one doubling gives
    // 16384.
    while (capacity < needed)
      capacity = capacity > MAX_CAPACITY / 2 ? MAX_CAPACITY : capacity * 2;
    char* grown = static_cast<char*>(std::realloc(data_.get(), capacity));
    // A failed realloc leaves the old block alive and still owned by data_, so the content
    // survives the throw.
    if (grown == nullptr)
      throw std::bad_alloc();
    // realloc has already disposed of the old block, so ownership is dropped without freeing;
    // reset alone would free it twice.
    data_.release();
    data_.reset(grown);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

void ByteBuffer::append(std::string_view bytes) {
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (bytes.empty())
    return;
  std::memcpy(reserveTail(bytes.size()), bytes.data(), bytes.size());
  commit(bytes.size());
}

} // namespace oxbrel
