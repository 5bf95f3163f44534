// The baselines: the work the operations are required to do, written
// directly against the C library, the SQLite C API and the JSON library,
// with nothing of this project's own layers in between. Each benchmark of an
// operation runs its baseline in the same binary, on the same kind of home,
// so the ratio of the two is what our layers add.
//
// Thread safety: none needed; they read KIV_HOME from the environment like
// the operations do.
#pragma once

#include <string_view>

#include "ops/outcomes.h"

namespace kiv::bench {

// A queued send to an offline perch without a registry row: read KIV_HOME;
// look at the home, the murlery, the target's ready marker and its perch;
// open .registry (busy timeout, WAL, creation statement) and look the target
// up; look at the perch again, open spool.db (busy timeout, WAL, creation and
// both upgrade statements), insert the message, write .has-messages. False
// when the perch is missing or a step fails.
bool baseline_queued_send(std::string_view target, std::string_view from, std::string_view body);

// list with all three flags false: read KIV_HOME; look at the home and the
// murlery; list the murlery, keep the directories, sort the names; per perch
// read and parse info.json, look at ready, for a ready perch read and parse
// info.json again and probe its pid; per shown perch look at the perch, open
// spool.db (busy timeout, WAL, creation and both upgrade statements) and run
// the pending count. Builds the same ListOutcome.
ListOutcome baseline_list();

}  // namespace kiv::bench
