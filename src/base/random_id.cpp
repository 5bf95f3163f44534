#include "base/random_id.h"

#include <array>
#include <cstdio>
#include <random>

namespace kiv {

std::string random_hex_id() {
  std::random_device source;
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
