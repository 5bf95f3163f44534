// Whole numbers as the command line and the environment write them.
//
// Decimal digits with an optional leading "+". On failure, the reason in
// the words users of libtest-style programs know: "cannot parse integer
// from empty string", "invalid digit found in string" or "number too large
// to fit in target type".
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace harness {

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text);

// The same, for a number of the machine's size.
std::expected<std::size_t, std::string> parse_whole_number(std::string_view text);

}  // namespace harness
