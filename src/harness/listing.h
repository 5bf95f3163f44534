// The listing of the selected cases (--list): one line "NAME: test" per
// case in table order, then, in the pretty format, the counts.
//
// Thread safety: call from one thread.
#pragma once

#include <cstdio>
#include <span>

#include "harness/io_error.h"
#include "harness/options.h"
#include "harness/test_desc.h"

namespace harness {

// `opts.format` must have a formatter (see formatter.h).
IoResult list_tests_console(const TestOpts& opts, std::span<const TestDescAndFn> table,
                            std::FILE* stream, bool use_color);

}  // namespace harness
