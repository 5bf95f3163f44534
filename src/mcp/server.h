// The tool server of one agent: the session's lifecycle (initialize, then
// requests), its methods, and the loop over standard input and output.
//
// Every line read gets at most one line back: requests an answer, a
// notification none. Standard output carries protocol lines only; notices
// go to standard error.
//
// Thread safety: one server per thread; the loop owns its streams.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "mcp/inbox_resource.h"
#include "mcp/json_rpc.h"
#include "mcp/tool_calls.h"

namespace kiv::mcp {

// The protocol revisions served, newest first; a client asking for another
// is offered the newest.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};

// Room for the largest message a listener accepts once JSON escaping has
// made every byte six, with the envelope around it.
std::size_t max_line_bytes();

struct ServerOptions {
  Home home;
  std::string agent_id;
  std::string version;  // the program's, for serverInfo
  // See ToolContext; empty when the server reads the mail in any case.
  std::function<std::optional<std::string>()> mail_held_elsewhere{};
};

class Server {
 public:
  explicit Server(ServerOptions options);

  // The reply line to one line read, if it gets one. A call the client
  // cancelled meanwhile gets none.
  std::optional<std::string> handle_line(std::string_view line);

  // Looks at a line as it arrives, while another may be under way: a
  // cancellation is noted for the call it names. Safe from any thread.
  void watch_line(std::string_view line);

  // While the client is subscribed to the inbox: the notification that it
  // changed since the last look, if it did. Called between lines.
  std::optional<std::string> inbox_update();

  // Where progress notifications go while a call runs (on the thread that
  // called handle_line); none by default.
  void set_notifier(std::function<void(const std::string& line)> notify);

  // The reply to a line longer than `max_line`, which was not kept.
  static std::string too_long_reply(std::size_t max_line);

 private:
  std::optional<std::string> handle_request(const Request& request);
  void handle_notification(const Notification& notification);
  Json initialize_result(const Json& params) const;
  std::string call(const Request& request);
  std::optional<std::string> resource_request(const Request& request);
  bool cancelled(const std::string& key) const;

  ToolContext context_;
  std::string version_;
  bool initialized_ = false;
  bool subscribed_ = false;
  InboxMark inbox_seen_;
  std::function<void(const std::string&)> notify_;
  mutable std::mutex cancel_mutex_;
  std::set<std::string> cancelled_;  // request ids, as JSON text
};

// Serves lines from `in`, a line longer than `max_line` answered as too
// long, until the input ends, the process that started this one is gone,
// or `keep_going` (asked between lines, at least every 250 ms) says no;
// 0, or 1 when `out` failed (what follows is read and served unanswered,
// so the reading thread ends with the input).
int serve(Server& server, std::FILE* in, std::FILE* out, std::size_t max_line = max_line_bytes(),
          const std::function<bool()>& keep_going = {});

}  // namespace kiv::mcp
