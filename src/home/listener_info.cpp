/*
 * Turns a filled `ListenerInfo` into the compact JSON text of an info record, and makes two values
 * a caller can put in it beforehand, the start time and the session id.
 */
#include "home/listener_info.h"

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/random_id.h"

namespace kiv {

std::string listener_info_json(const ListenerInfo& info) {
  nlohmann::ordered_json record;
  record["murl_id"] = info.murl_id;
  record["started"] = info.started;
  record["mode"] = info.mode;
  record["pid"] = info.pid;
  record["session_id"] = info.session_id;
  record["state"] = to_string(info.state);
  // Both arms are wrapped because a number and `nullptr` have no common type; an unknown parent
  // still leaves the key, as null.
  record["parent_pid"] =
      info.parent_pid ? nlohmann::ordered_json(*info.parent_pid) : nlohmann::ordered_json(nullptr);
  record["cwd"] = info.cwd ? nlohmann::ordered_json(*info.cwd) : nlohmann::ordered_json(nullptr);
  record["listen_lock"] = true;
  // With 0 the size limit is left out too, although its field defaults to 16 MiB.
  if (info.ack_version != 0) {
    record["ack_version"] = info.ack_version;
    record["max_message_bytes"] = info.max_message_bytes;
  }
  if (info.assistant_pid)
    record["assistant_pid"] = *info.assistant_pid;
  return record.dump();
}

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down even before 1970, so the time of day is never negative; 09:05:07.9 prints as
  // 09:05:07.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss clock(seconds - day);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text.data();
}

std::string new_session_id() {
  return random_hex_id();
}

}  // namespace kiv
