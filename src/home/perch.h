// The rules and markers of a perch directory.
//
//   ready          the agent declared itself ready (written by the agent)
//   .idle-ready    written by the agent; only removed here
//   .has-messages  written here after a message was queued in the spool
//   poison         written here when one agent is stopped
//   inbox/*.msg    the agent's message files; removed when markers are cleared
//
// None of these operations reports an error: file-system failures are
// ignored and the next step is taken. No lock is taken; agents may change the
// files at any time.
//
// Thread safety: no state; safe from any thread.
#pragma once

#include <string_view>

#include "home/home.h"

namespace kiv {

// The online rule: `ready` exists, and the record gives no numeric pid
// (unreadable record or text pid; then `ready` is tested again), or that pid
// is a live process, or the record's parent pid is a live process.
bool perch_is_online(const Perch& perch);

// The online rule for an agent id of `home`; a rejected id is not online and
// touches nothing.
bool is_online(const Home& home, std::string_view id);

// The stale rule, for a perch whose `ready` exists: neither the pid nor the
// parent pid of the record is a live process (a missing one is not alive).
bool is_stale(const Perch& perch);

// Removes ready, poison, .idle-ready, .has-messages, then inbox/*.msg (exact,
// case-sensitive extension). Links are removed, never followed.
void clear_perch_markers(const Perch& perch);

// Writes an empty .has-messages in the perch; creates no directory. A link
// at the name is replaced, never followed; a directory or a pipe there stays.
void mark_has_messages(const Perch& perch);

// Writes an empty `poison` in the perch, as mark_has_messages does.
void write_poison(const Perch& perch);

}  // namespace kiv
