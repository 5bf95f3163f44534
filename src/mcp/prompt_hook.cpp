#include "mcp/prompt_hook.h"

#include <algorithm>
#include <vector>

#include "agent/frame_server.h"
#include "base/visible_text.h"
#include "home/clock.h"
#include "home/dir_listing.h"
#include "home/info_record.h"
#include "home/recorded_listener.h"
#include "os/file_io.h"
#include "storage/spool_history.h"

namespace kiv::mcp {
namespace {

// Senders named in the line; the rest are counted.
constexpr std::size_t kNamedSenders = 3;

// "bob", "bob and carol", "bob, carol and dave", "bob, carol, dave and
// others" (of `senders`, one more than are named is enough to tell).
std::string sender_list(const std::vector<std::string>& senders) {
  const std::size_t named = std::min(senders.size(), kNamedSenders);
  const bool others = senders.size() > kNamedSenders;
  std::string text;
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0)
      text += (i + 1 == named && !others) ? " and " : ", ";
    text += senders[i].empty() ? "someone anonymous" : visible_text(senders[i]);
  }
  return others ? text + " and others" : text;
}

}  // namespace

std::optional<std::string> session_agent(const Home& home,
                                         std::span<const std::uint32_t> ancestors) {
  // Named, not made sure of: a hook must not create the home.
  const Murlery murlery(home.murlery_path());
  const auto perches = list_directories(murlery.dir());
  if (!perches)
    return std::nullopt;
  std::optional<std::string> found;
  std::size_t found_rank = ancestors.size();
  std::string found_started;
  for (const auto& entry : *perches) {
    const auto perch = murlery.perch(entry.name);
    if (!perch || perch->dir() != entry.path)
      continue;
    const auto record = read_info(*perch);
    if (!record || !record->assistant_pid || record->murl_id != entry.name)
      continue;
    const auto rank = static_cast<std::size_t>(
        std::find(ancestors.begin(), ancestors.end(), *record->assistant_pid) - ancestors.begin());
    if (rank >= ancestors.size() || rank > found_rank)
      continue;
    if (rank == found_rank && record->started <= found_started)
      continue;
    // A server that ended leaves its record; only one that holds its perch
    // speaks for the session now.
    if (recorded_listener(*perch) != RecordedListener::Running)
      continue;
    found = entry.name;
    found_rank = rank;
    found_started = record->started;
  }
  return found;
}

std::optional<std::string> waiting_mail_line(const Home& home, std::string_view id) {
  const auto perch = Murlery(home.murlery_path()).perch(id);
  if (!perch || !path_exists(perch->spool_file()))
    return std::nullopt;
  const auto waiting =
      read_waiting_mail(perch->spool_file(), unix_now(), kDefaultMaxBytes, kNamedSenders + 1);
  if (!waiting || waiting->count == 0)
    return std::nullopt;
  std::string line = std::to_string(waiting->count) +
                     (waiting->count == 1 ? " unread message for " : " unread messages for ") +
                     visible_text(id);
  if (!waiting->senders.empty())
    line += ", from " + sender_list(waiting->senders);
  return line + ": use read_messages";
}

}  // namespace kiv::mcp
