// whoami: the asking agent's id, and whether it is live as list judges it
// (its perch's record read, with state live). Looks only; creates nothing,
// not even the home.
//
// Thread safety: runs on the caller's thread; takes no lock.
#pragma once

#include <string_view>

#include "home/home.h"
#include "ops/outcomes.h"

namespace kiv {

// An id without a perch, or one the id rule refuses, is simply not live.
WhoamiOutcome whoami_result(const Home& home, std::string_view id);

}  // namespace kiv
