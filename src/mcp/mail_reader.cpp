/*
 * Turns an agent's spool into a JSON array and waits for mail to arrive in it. Reading goes
 * through the inbox code in its JSON form: a sink writes each message as a line into
 * CollectingWriter, and read_mail() parses the lines back. Waiting tells only whether a message
 * came, so a caller still has to call read_mail() to get it.
 */
#include "mcp/mail_reader.h"

#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "agent/frame_server.h"
#include "agent/inbox.h"
#include "agent/inbox_wait.h"
#include "agent/perch_access.h"

namespace kiv::mcp {
namespace {

// Keeps the message lines for the reply; notices (a dropped row) go to
// standard error, where the server's notices go.
class CollectingWriter final : public LineWriter {
 public:
  int write_message(std::string_view line) override {
    lines_.emplace_back(line);
    return 0;
  }
  void write_notice(std::string_view text) override {
    std::fprintf(stderr, "murl: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  void write_announcement(std::string_view) override {}

  std::vector<std::string> take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

bool has_perch(const Home& home, std::string_view id) {
  const auto perch = home.perch(id);
  return perch && perch_presence(*perch) == PerchPresence::Directory;
}

}  // namespace

std::expected<Json, std::string> read_mail(const Home& home, std::string_view id,
                                           const MailRequest& request) {
  Json messages = Json::array();
  if (!has_perch(home, id))
    return messages;
  CollectingWriter writer;
  MessageSink sink(writer, OutputForm::Json);
  const auto read = read_inbox(home, id, request.peek ? DrainMode::Peek : DrainMode::Consume,
                               kDefaultMaxBytes, sink, kDefaultKeepDays, request.limit);
  if (!read)
    return std::unexpected(read.error().message);
  for (const auto& line : writer.take()) {
    // With exceptions off, a line that does not parse comes back as a discarded value and is left
    // out of the array.
    Json message = Json::parse(line, nullptr, false);
    if (!message.is_discarded())
      messages.push_back(std::move(message));
  }
  return messages;
}

// Waits in two stages against one deadline: first for the perch directory to exist, then for a
// message in it. The perch is tested before the clock, so a perch that exists is found even when
// the deadline has passed.
std::expected<bool, std::string> wait_for_mail(const Home& home, std::string_view id,
                                               std::chrono::steady_clock::time_point deadline) {
  // A perch appears with the first message queued for it.
  while (!has_perch(home, id)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kInboxWaitPoll);
  }
  const auto perch = home.perch(id);
  const auto came = wait_for_message(*perch, kDefaultMaxBytes, deadline);
  if (!came)
    return std::unexpected("cannot read the spool: " + came.error().to_string());
  return *came;
}

}  // namespace kiv::mcp
