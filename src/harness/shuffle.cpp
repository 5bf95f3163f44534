#include "harness/shuffle.h"

#include <chrono>
#include <numeric>
#include <random>
#include <utility>

namespace harness {
namespace {

// A number in [0, bound) from the engine's raw output. Rejecting the top
// remainder of the range keeps every value equally likely without relying
// on a standard distribution.
std::uint64_t below(std::mt19937_64& engine, std::uint64_t bound) {
  static_assert(std::mt19937_64::min() == 0 && std::mt19937_64::max() == UINT64_MAX);
  const std::uint64_t reject_from = UINT64_MAX - UINT64_MAX % bound;
  for (;;) {
    std::uint64_t value = engine();
    if (value < reject_from)
      return value % bound;
  }
}

}  // namespace

std::vector<std::size_t> shuffled_order(std::size_t count, std::uint64_t seed) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::mt19937_64 engine(seed);
  for (std::size_t i = count; i > 1; --i) {
    std::size_t j = static_cast<std::size_t>(below(engine, i));
    std::swap(order[i - 1], order[j]);
  }
  return order;
}

std::uint64_t random_shuffle_seed() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

}  // namespace harness
