// list: the perches of the murlery in byte order of their names, split into
// online and offline, with pending message counts for the shown ones.
//
// Thread safety: runs on the caller's thread; takes no lock.
#pragma once

#include "home/home.h"
#include "ops/outcomes.h"

namespace kiv {

ListOutcome list_result(const Home& home, bool online_only, bool live_only, bool include_tessels);

// The same on the home that the process environment names now.
ListOutcome list_result(bool online_only, bool live_only, bool include_tessels);

}  // namespace kiv
