// doctor: examine the kiv home (layout, environment, stale perches, registry,
// tessel wrapper pid files, spool sizes) and, with `fix`, repair stale ready
// markers, dead registry rows and dead pid files.
//
// Thread safety: runs on the caller's thread; the registry probe waits up to
// 200 ms per registered agent.
#pragma once

#include "home/home.h"
#include "ops/outcomes.h"
#include "os/env.h"

namespace kiv {

// `env` answers for MURL and LIVE, which the doctor only tests for presence.
DoctorOutcome doctor_result(const Home& home, const EnvLookup& env, bool fix);

// The same on the home and environment of the process, read now.
DoctorOutcome doctor_result(bool fix);

}  // namespace kiv
