/*
 * Maps zero-filled pages. MAP_FAILED is not null, so it is tested for, and data_ stays null for
 * ok().
 */
#include <sys/mman.h>

#include "support/huge_buffer.h"

namespace kiv::test_support {

HugeBuffer::HugeBuffer(std::size_t size) : size_(size) {
  void* data =
      ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (data != MAP_FAILED)
    data_ = data;
}

HugeBuffer::~HugeBuffer() {
  if (data_ != nullptr)
    ::munmap(data_, size_);
}

}  // namespace kiv::test_support
