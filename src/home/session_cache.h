// The murlery's session cache, .session-cache: lines written by the agents'
// side, a line belonging to an agent ending in a tab and the agent's id. The
// core never adds lines; it removes an agent's lines or deletes the file.
//
// Neither operation reports an error; failures are ignored.
//
// Thread safety: no state; safe from any thread. No lock is shared with the
// processes that write the file: a line they add between the read and the
// rename of a rewrite is lost.
#pragma once

#include <string>
#include <string_view>

#include "home/home.h"

namespace kiv {

// Deletes the session cache.
void clear_session_cache(const Murlery& murlery);

// Rewrites the session cache without the lines that end in a tab and `id`,
// atomically (temporary file and rename), keeping its permission bits.
// Creates nothing when absent; a cache that is not a regular file, is past
// kSessionCacheReadLimit or is not UTF-8 is left alone.
void remove_session_cache_entries(const Murlery& murlery, std::string_view id);

// The session cache text without the lines of `id`: lines split at "\n" (a
// "\r" before it dropped), kept lines each followed by "\n".
std::string filter_session_cache(std::string_view text, std::string_view id);

}  // namespace kiv
