#include "ops/list.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "home/dir_listing.h"
#include "home/info_record.h"
#include "home/perch.h"
#include "storage/spool.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

bool has_state(const std::optional<InfoJson>& record, PerchState state) {
  return record && record->state == state;
}

// Whether the flags leave this record's perch in view; spine, touch and
// working perches never are.
bool shown(const std::optional<InfoJson>& record, bool live_only, bool include_tessels) {
  if (has_state(record, PerchState::Tessel) && !include_tessels)
    return false;
  if (has_state(record, PerchState::Spine) || has_state(record, PerchState::Touch) ||
      has_state(record, PerchState::Working)) {
    return false;
  }
  return !live_only || has_state(record, PerchState::Live);
}

// Counted through the listed directory: a name that is not valid Unicode
// would name a different (new) directory once turned into text and back.
std::uint64_t pending_messages(const Perch& perch) {
  const auto count = spool_pending_count(perch, MissingPerch::Refuse);
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

}  // namespace

ListOutcome list_result(const Home& home, bool online_only, bool live_only, bool include_tessels) {
  ListOutcome outcome;
  auto perches = list_directories(home.murlery().dir());
  if (!perches)
    return outcome;

  // Byte order of the UTF-8 names; the native form only breaks ties between
  // names that differ in their invalid parts alone.
  std::ranges::sort(*perches, [](const ListedEntry& a, const ListedEntry& b) {
    if (a.name != b.name)
      return a.name < b.name;
    return a.path.native() < b.path.native();
  });

  for (const auto& entry : *perches) {
    const Perch perch(entry.path);
    const auto record = read_info(perch);
    if (!shown(record, live_only, include_tessels))
      continue;
    const bool online = perch_is_online(perch);
    if (!online && (!record || online_only))
      continue;
    PerchInfo info{.id = entry.name,
                   .pending = pending_messages(perch),
                   .state = record ? std::string(to_string(record->state)) : "unknown",
                   .online = online,
                   .is_live = has_state(record, PerchState::Live)};
    (online ? outcome.online : outcome.offline).push_back(std::move(info));
  }
  return outcome;
}

ListOutcome list_result(bool online_only, bool live_only, bool include_tessels) {
  return list_result(Home::from_process_environment(), online_only, live_only, include_tessels);
}

}  // namespace kiv
