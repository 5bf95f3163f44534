// How an agent may use a perch directory it finds. The agent writes into
// its perch (info.json, ready, the spool's delivered marks), and writes
// only inside the home: a perch that is a link, or not a directory at all,
// is refused rather than written through.
//
// Thread safety: no state; safe from any thread.
#pragma once

#include <expected>

#include "agent/agent_error.h"
#include "home/home.h"

namespace kiv {

enum class PerchPresence { Missing, Directory, Unusable };

// What stands at the perch path, links not followed.
PerchPresence perch_presence(const Perch& perch);

// The error for an unusable perch of `id`.
AgentError unusable_perch_error(std::string_view id, const Perch& perch);

}  // namespace kiv
