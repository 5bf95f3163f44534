// kiv_floor TEXT: writes TEXT to standard output and exits.
//
// The floor of the start-up benchmarks. Given the exact output of a run of
// the suite, it does what that run must do to be seen (start, write the same
// bytes through the C++ streams, exit) and nothing else, and it is linked
// the way the suite is. kiv_floor is that and nothing more: the floor any
// executable pays. kiv_floor_libm also maps the one system library the
// suite needs besides the C library (the maths library, for SQLite's SQL
// functions), to show what that costs.
#include <iostream>

#ifdef KIV_FLOOR_LOADS_LIBM
#include <cmath>
#endif

int main(int argc, char** argv) {
#ifdef KIV_FLOOR_LOADS_LIBM
  // Never true as the benchmarks run it: only the reference matters, which
  // keeps the maths library among those the loader maps at start.
  if (argc > 2)
    return std::cos(static_cast<double>(argc)) > 2.0 ? 1 : 0;
#endif
  if (argc > 1)
    std::cout << argv[1];
  return 0;
}
