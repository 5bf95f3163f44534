// Which cases of the table a command line selects.
//
// In this order: the name filters keep the cases that match at least one
// filter (all cases when there is none); the skip filters drop the cases
// that match any of them; then the ignored cases are kept, made to run, or
// kept alone, as --include-ignored and --ignored say; with
// --exclude-should-panic the cases that expect a stop are left out. A
// filter matches a name it is part of, or, with --exact, a name it equals.
//
// Thread safety: no shared state.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "harness/options.h"
#include "harness/test_desc.h"

namespace harness {

struct SelectedCase {
  const TestDescAndFn* test;
  bool ignore;  // reported as ignored instead of run
};

struct Selection {
  std::vector<SelectedCase> cases;  // in table order
  std::size_t filtered_out = 0;     // table cases that were not selected
};

Selection select_cases(std::span<const TestDescAndFn> table, const TestOpts& opts);

}  // namespace harness
