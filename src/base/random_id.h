// Identifiers that nobody can guess or repeat: 128 random bits as 32
// lower-case hex digits.
//
// Thread safety: safe from any thread; each thread keeps its own source, and
// each call draws fresh bits from it.
#pragma once

#include <string>

namespace kiv {

// From std::random_device (with libstdc++: the CPU's RDSEED or RDRAND where
// present, else the system's entropy source, getrandom or /dev/urandom;
// rand_s on Windows).
std::string random_hex_id();

}  // namespace kiv
