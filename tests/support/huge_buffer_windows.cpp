/*
 * Gets zeroed read-only pages from VirtualAlloc, whose null on failure goes into data_ and makes
 * ok() false.
 */
#include <windows.h>

#include "support/huge_buffer.h"

namespace kiv::test_support {

HugeBuffer::HugeBuffer(std::size_t size)
    : size_(size), data_(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY)) {}

HugeBuffer::~HugeBuffer() {
  if (data_ != nullptr)
    VirtualFree(data_, 0, MEM_RELEASE);
}

}  // namespace kiv::test_support
