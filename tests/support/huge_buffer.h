// Test support: a read-only buffer of any size that costs no memory until
// it is read (untouched pages of a reservation), for inputs too large to
// build, such as a message past the frame's length field.
//
// Platform layer: huge_buffer_posix.cpp (mmap, no swap reserved),
// huge_buffer_windows.cpp (VirtualAlloc; committed, never touched).
//
// Thread safety: read from any thread once made.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::test_support {

class HugeBuffer {
 public:
  // `size` zero bytes; ok() is false when the system will not map them.
  explicit HugeBuffer(std::size_t size);
  ~HugeBuffer();
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;

  bool ok() const { return data_ != nullptr; }
  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

 private:
  std::size_t size_;
  void* data_ = nullptr;
};

}  // namespace kiv::test_support
