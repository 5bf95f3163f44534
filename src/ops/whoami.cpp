/*
 * Echoes the id and calls it live only when its perch has a readable record in state Live;
 * otherwise the answer is false.
 */
#include "ops/whoami.h"

#include <string>

#include "home/info_record.h"

namespace kiv {

WhoamiOutcome whoami_result(const Home& home, std::string_view id) {
  WhoamiOutcome outcome{.murl_id = std::string(id), .is_live = false};
  const auto perch = Murlery(home.murlery_path()).perch(id);
  if (!perch)
    return outcome;
  const auto record = read_info(*perch);
  outcome.is_live = record && record->state == PerchState::Live;
  return outcome;
}

}  // namespace kiv
