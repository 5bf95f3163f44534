// The doctor's registry step.
//
// Thread safety: runs on the caller's thread; waits up to 200 ms per
// registered agent while probing its address.
#pragma once

#include "home/home.h"
#include "ops/outcomes.h"

namespace kiv {

// Exactly one check named "registry". Never creates the registry file, never
// changes its journal mode or schema; with `fix`, removes the rows whose
// listener it judged gone (registered_listener_alive), each only while it
// still holds what was judged.
DoctorCheck registry_check(const Murlery& murlery, bool fix);

}  // namespace kiv
