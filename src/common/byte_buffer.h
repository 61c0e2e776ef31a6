// A growable byte buffer whose growth need not copy its content.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace oxbrel {

// Grows with realloc, which for large blocks remaps pages instead of copying
// them, so holding N bytes costs about N bytes of memory, not 2N.
class ByteBuffer {
public:
  ByteBuffer() = default;
  // The moved-from buffer is left empty, ready for use.
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  // Room for at least `count` more bytes after the content; returns where
  // they start. Follow with commit() of the bytes actually written there.
  // Raises std::length_error past PTRDIFF_MAX bytes in all, std::bad_alloc
  // when the memory cannot be had.
  char* reserveTail(std::size_t count);
  void commit(std::size_t count) { size_ += count; }
  // Empties it, keeping its room.
  void clear() { size_ = 0; }
  // What reserveTail gives without growing.
  std::size_t spare() const { return capacity_ - size_; }
  void append(std::string_view bytes);

  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_.get(), size_}; }

private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

} // namespace oxbrel
