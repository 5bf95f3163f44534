#include "base/random_id.h"

#include <array>
#include <cstdio>
#include <random>

namespace kiv {

std::string random_hex_id() {
  // Built once per thread: building one probes the processor (CPUID), which
  // a virtual machine traps, and cost a sender more than the rest of its
  // message id; each call still draws fresh bits from the source.
  thread_local std::random_device source;
  std::string id;
  id.reserve(32);
  // random_device gives 32 bits per call; four calls make the 128.
  for (int i = 0; i < 4; ++i) {
    std::array<char, 9> word{};
    std::snprintf(word.data(), word.size(), "%08x", static_cast<unsigned>(source()));
    id += word.data();
  }
  return id;
}

}  // namespace kiv
