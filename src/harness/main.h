// Entry points of the case harness.
//
//   int main(int argc, char** argv) {
//     return harness::lang_start(argc, argv, [] { harness::test_main_static(kCases); });
//   }
//
// `lang_start` records the command line for the harness and runs the body;
// `test_main_static` reads that command line, selects, runs and reports the
// cases and ends the process with the harness's exit status when it is not 0
// (101: a case failed or the command line was bad).
#pragma once

#include <functional>
#include <span>

#include "harness/test_desc.h"

namespace harness {

// Puts the standard streams in binary mode, records the command line as
// UTF-8 for `test_main_static`, runs `body` and returns 0 when it returns. A
// panic escaping `body` is reported on standard error and gives 101, as does
// a command line that cannot be read as Unicode (body does not run).
int lang_start(int argc, char** argv, const std::function<void()>& body);

// Runs the harness over `cases` (which must be sorted by name, see
// names_ascending, and stay alive for the call) with the command line
// recorded by `lang_start`. Returns
// normally when the run passed; otherwise exits the process with status 101.
// Must be called from the main thread.
void test_main_static(std::span<const TestDescAndFn> cases);

}  // namespace harness
