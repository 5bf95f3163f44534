// The perch directory of an agent: markers, the online and stale rules, and
// the murlery's session cache.
//
//   ready          the agent declared itself ready (written by the agent)
//   .idle-ready    written by the agent; only removed here
//   .has-messages  written here after a message was queued in the spool
//   poison         written here when one agent is stopped
//   inbox/*.msg    the agent's message files; removed when markers are cleared
//
// None of these operations reports an error: file-system failures are
// ignored and the next step is taken. Only the path operations they call can
// stop fatally. No lock is taken; agents may change the files at any time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kiv {

inline constexpr std::string_view kIdleReadyName = ".idle-ready";
inline constexpr std::string_view kHasMessagesName = ".has-messages";
inline constexpr std::string_view kPoisonName = "poison";
inline constexpr std::string_view kInboxName = "inbox";
inline constexpr std::string_view kSessionCacheName = ".session-cache";

// The online rule on a perch directory: `ready` exists, and the record gives
// no numeric pid (unreadable record or text pid; then `ready` is tested
// again), or that pid is a live process, or the record's parent pid is a
// live process.
bool perch_is_online(const std::filesystem::path& perch);

// The online rule for an agent id; a rejected id is not online.
bool is_online(std::string_view id);

// The stale rule, for a perch whose `ready` exists: neither the pid nor the
// parent pid of the record is a live process (a missing one is not alive).
bool is_stale(const std::filesystem::path& perch);

// Removes ready, poison, .idle-ready, .has-messages, then inbox/*.msg (exact,
// case-sensitive extension). Links are removed, never followed.
void clear_perch_markers(const std::filesystem::path& perch);

// Writes an empty .has-messages in the perch of `id`; creates no directory.
void mark_has_messages(std::string_view id);

// Writes an empty `poison` file in the perch.
void write_poison(const std::filesystem::path& perch);

// murlery/.session-cache
std::filesystem::path session_cache_path();

// Deletes the session cache.
void clear_session_cache();

// Rewrites the session cache without the lines that end in a tab and `id`,
// atomically (temporary file and rename); creates nothing when absent.
void remove_session_cache_entries(std::string_view id);

// The session cache text without the lines of `id`: lines split at "\n" (a
// "\r" before it dropped), kept lines each followed by "\n".
std::string filter_session_cache(std::string_view text, std::string_view id);

}  // namespace kiv
