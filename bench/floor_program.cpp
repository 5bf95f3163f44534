// kiv_floor TEXT: writes TEXT to standard output and exits.
//
// The floor of the start-up benchmarks. Given the exact output of a run of
// the suite, it does what that run must do to be seen (start, write the same
// bytes through the C++ streams, exit) and nothing else, and it is linked
// the way the suite is. kiv_floor also loads the suite's shared libraries;
// kiv_bare_floor is the same program without them, to show what loading
// them costs.
#include <iostream>

#ifdef KIV_FLOOR_LOADS_SQLITE
#include <sqlite3.h>
#endif

int main(int argc, char** argv) {
#ifdef KIV_FLOOR_LOADS_SQLITE
  // Never true as the benchmarks run it: only the reference matters, which
  // keeps SQLite among the libraries the loader maps at start, as for the
  // suite.
  if (argc > 2)
    return sqlite3_libversion_number() > 0 ? 0 : 1;
#endif
  if (argc > 1)
    std::cout << argv[1];
  return 0;
}
