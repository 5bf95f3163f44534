// The order of a shuffled run (--shuffle, --shuffle-seed).
//
// The order follows from the seed alone, the same on every platform and
// standard library: a Fisher-Yates shuffle driven by the raw output of
// std::mt19937_64, whose sequence the C++ standard fixes. (std::shuffle and
// the standard distributions are free to differ between libraries, so a
// seed printed on one machine would not repeat the order on another.)
//
// Thread safety: pure functions; random_shuffle_seed reads the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace harness {

// A permutation of 0..count-1: position i of the run gets element
// order[i] of the selection.
std::vector<std::size_t> shuffled_order(std::size_t count, std::uint64_t seed);

// Puts `items` into the order that `seed` gives.
template <typename T>
void shuffle_in_place(std::vector<T>& items, std::uint64_t seed) {
  std::vector<T> shuffled;
  shuffled.reserve(items.size());
  for (std::size_t from : shuffled_order(items.size(), seed))
    shuffled.push_back(std::move(items[from]));
  items = std::move(shuffled);
}

// A seed for --shuffle without --shuffle-seed: the nanoseconds of the
// system clock, so that every run differs and the printed seed repeats it.
std::uint64_t random_shuffle_seed();

}  // namespace harness
