// A growable byte buffer whose growth need not copy its content.
#include "common/byte_buffer.h"

#include <cstring>
#include <new>

namespace oxbrel {

char* ByteBuffer::reserveTail(std::size_t count) {
  if (capacity_ - size_ < count) {
    std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity - size_ < count)
      capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(data_.get(), capacity));
    if (grown == nullptr)
      throw std::bad_alloc();
    data_.release();
    data_.reset(grown);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

void ByteBuffer::append(std::string_view bytes) {
  if (bytes.empty())
    return;
  std::memcpy(reserveTail(bytes.size()), bytes.data(), bytes.size());
  commit(bytes.size());
}

} // namespace oxbrel
