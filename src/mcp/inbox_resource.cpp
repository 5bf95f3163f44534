/*
 * Tells how much mail waits for an agent and from whom, without the message bodies.
 * `inbox_summary` reads the waiting messages for their senders but takes the count from
 * `inbox_mark`, which asks the spool directly. The two treat failure differently: the summary
 * returns the error of its mail read, while the mark falls back to zeros.
 */
#include "mcp/inbox_resource.h"

#include <algorithm>
#include <vector>

#include "agent/perch_access.h"
#include "mcp/mail_reader.h"
#include "storage/spool.h"
#include "storage/spool_replies.h"

namespace kiv::mcp {
namespace {

// Senders are told from this many waiting messages at most.
constexpr std::size_t kMaxLookedAt = 1000;

}  // namespace

Json resource_list() {
  return Json{
      {"resources", Json::array({Json{{"uri", std::string(kInboxUri)},
                                      {"name", "inbox"},
                                      {"title", "Unread messages"},
                                      {"description",
                                       "How many messages wait for you and from whom; read them "
                                       "with read_messages."},
                                      {"mimeType", "application/json"}}})}};
}

std::expected<Json, std::string> inbox_summary(const Home& home, std::string_view id) {
  auto messages = read_mail(home, id, MailRequest{kMaxLookedAt, true});
  if (!messages)
    return std::unexpected(messages.error());
  std::vector<std::string> senders;
  for (const auto& message : *messages) {
    const auto& from = message["from"].get_ref<const std::string&>();
    if (std::ranges::find(senders, from) == senders.end())
      senders.push_back(from);
  }
  // The count is not `messages.size()`, which stops at `kMaxLookedAt`: with 1200 waiting, `unread`
  // is 1200 while the senders come from 1000 of them.
  return Json{{"unread", inbox_mark(home, id).pending}, {"senders", senders}};
}

InboxMark inbox_mark(const Home& home, std::string_view id) {
  const auto perch = home.perch(id);
  if (!perch || perch_presence(*perch) != PerchPresence::Directory)
    return {};
  auto spool = open_spool(*perch, MissingPerch::Refuse);
  if (!spool)
    return {};
  // Each field is filled on its own, so a lookup that gives nothing leaves just that one at zero.
  InboxMark mark;
  if (const auto newest = highest_message_id(*spool))
    mark.newest = *newest;
  if (const auto pending = spool_pending_count(*perch, MissingPerch::Refuse))
    mark.pending = *pending;
  return mark;
}

}  // namespace kiv::mcp
