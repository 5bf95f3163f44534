// Checks of option values that say what is wrong in murl's own words
// ("--count: N must be a whole number from 1 to 4294967295, not 'abc'"),
// rather than the parser's.
//
// Thread safety: the validators are plain values; the parser runs them on
// the main thread.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace murl_cli {

// A whole number from `low` to `high`, written in decimal digits only.
CLI::Validator whole_number(std::uint64_t low, std::uint64_t high, const std::string& label);

// A number of seconds: digits with at most one point, from 0 to `high`.
CLI::Validator seconds(double high);

// One of `names`.
CLI::Validator one_of(const std::vector<std::string>& names, const std::string& label);

}  // namespace murl_cli
