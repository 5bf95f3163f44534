// What a listening agent says about itself: its info record (info.json in
// the object form the core reads) and the start time it also puts in its
// registry row.
//
// Thread safety: pure functions, except new_session_id (draws randomness).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "home/info_record.h"

namespace kiv {

struct ListenerInfo {
  std::string murl_id;
  std::string started;  // RFC 3339, UTC
  std::uint32_t pid = 0;
  std::string session_id;
  std::optional<std::uint32_t> parent_pid;
  std::optional<std::string> cwd;
  // The acknowledged form the listener answers (0: none, and neither key
  // is written), and the largest message it accepts, in bytes.
  std::uint32_t ack_version = 0;
  std::uint32_t max_message_bytes = 16u << 20;
  // The part it plays: `murl listen` ("listen", Listener) or the tool
  // server of `murl mcp` ("mcp", Live), which names the assistant that
  // started it, so that the assistant's hooks find their session's agent.
  std::string mode = "listen";
  PerchState state = PerchState::Listener;
  std::optional<std::uint32_t> assistant_pid{};
};

// The record's JSON text: murl_id, started, mode, pid (a number),
// session_id, state, parent_pid (a number, or null when unknown), cwd,
// listen_lock true (this pid is alive as a listener only while it holds the
// perch's .listen-lock; see recorded_listener.h), ack_version (the
// acknowledged form it answers, ack_frame.h), max_message_bytes and, when
// known, assistant_pid; compact, in that order. Strict UTF-8: the caller passes
// text that is (a working directory that is not is passed lossily).
std::string listener_info_json(const ListenerInfo& info);

// "2025-01-31T09:05:07Z": whole seconds, UTC.
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

// 128 random bits as 32 lower-case hex digits, from std::random_device
// (with libstdc++: the CPU's RDSEED or RDRAND where present, else the
// system's entropy source, getrandom or /dev/urandom; rand_s on Windows).
std::string new_session_id();

}  // namespace kiv
