// doctor: examine the kiv home (layout, environment, stale perches, registry,
// tessel wrapper pid files, spool sizes) and, with `fix`, repair stale ready
// markers, dead registry rows and dead pid files.
//
// Thread safety: runs on the caller's thread; the registry probe waits up to
// 200 ms per registered agent.
#pragma once

#include "ops/outcomes.h"

namespace kiv {

DoctorOutcome doctor_result(bool fix);

}  // namespace kiv
