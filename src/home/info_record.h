// The agent info record, `info.json` in a perch directory, which the agent's
// own process writes and the core only reads.
//
// Accepted forms: a JSON object with the ten keys below (unknown keys are
// ignored whatever their value; a known key given twice is malformed), or a
// JSON array of exactly ten elements in the same order. The object form may
// also carry what a receiver says about the frames it takes (ack_version,
// max_message_bytes): each is read when it is a JSON integer in range, and
// is absent, without making the record malformed, when it is missing, of
// another type or given twice; and this project's listen_lock, read when it
// is a boolean and otherwise ignored. Whitespace may stand
// around the value; a byte-order mark or anything after the value is
// malformed. Every failure, from a missing file to a malformed record, gives
// an absent answer; nothing is thrown and the file is never changed.
//
// Thread safety: every call reads the file afresh; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv {

class Perch;

// A pid as the record holds it: a number names a process, a text does not.
using PidValue = std::variant<std::uint32_t, std::string>;

enum class PerchState : std::uint8_t { Listener, Capsule, Live, Tessel, Spine, Touch, Working };

// "listener", "capsule", "live", "tessel", "spine", "touch" or "working".
std::string_view to_string(PerchState state);

struct InfoJson {
  std::string murl_id;
  std::string started;
  std::string mode;
  PidValue pid;
  std::string session_id;
  PerchState state;
  std::optional<std::uint32_t> parent_pid;
  std::optional<std::string> parent_id;
  std::optional<std::string> agent_id;
  std::optional<std::string> cwd;
  // Extra key of this project's listeners: true when the pid is a listener
  // that holds the perch's .listen-lock while it lives. Absent, or of
  // another type, it is false; it never makes a record malformed, since
  // other writers may use the name for something else.
  bool listen_lock = false;
  // The version of the acknowledged frame the receiver speaks.
  std::optional<std::uint32_t> ack_version{};
  // The largest body, in bytes, the receiver accepts.
  std::optional<std::uint64_t> max_message_bytes{};
  // The coding assistant whose tool server (`murl mcp`) wrote the record.
  std::optional<std::uint32_t> assistant_pid{};

  friend bool operator==(const InfoJson&, const InfoJson&) = default;
};

// Parses the text of an info record; absent when malformed. Deeply nested
// values are rejected, never a stack overflow.
std::optional<InfoJson> parse_info(std::string_view text);

// Read the perch's info.json afresh at every call.
std::optional<InfoJson> read_info(const Perch& perch);
// The pid when the record is read and its pid is a number.
std::optional<std::uint32_t> read_pid(const Perch& perch);
std::optional<std::uint32_t> read_parent_pid(const Perch& perch);
std::optional<PerchState> read_state(const Perch& perch);

}  // namespace kiv
