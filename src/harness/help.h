// The help that -h and --help print.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// "Usage: " + `program` + " [OPTIONS] [FILTERS...]", the options with their
// values and descriptions, and what filters, threads, order, capture and
// case attributes mean. Ends with a line break.
std::string usage(std::string_view program);

}  // namespace harness
