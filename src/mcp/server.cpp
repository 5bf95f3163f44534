/*
 * Answers JSON-RPC lines for one agent: serve() takes lines from the pump, hands them to
 * Server::handle_line() and writes the reply, if there is one. Tool calls run on that same thread,
 * so a long wait holds up the lines behind it. Cancellations therefore take another path: the
 * pump's reading thread calls watch_line(), which notes the id in cancelled_ under cancel_mutex_,
 * and a waiting call polls it through CallControl. The other members belong to the serving thread.
 * Methods other than initialize and ping are refused until an initialize has succeeded.
 */
#include "mcp/server.h"

#include <chrono>
#include <utility>

#include "agent/frame_server.h"
#include "mcp/line_pump.h"
#include "mcp/tool_catalog.h"
#include "ops/sender_perch.h"
#include "os/process.h"

namespace kiv::mcp {
namespace {

constexpr std::size_t kEnvelopeBytes = 64u << 10;
// How often a subscribed inbox is looked at while no line comes; well inside
// the second in which a subscriber hears of new mail.
constexpr std::chrono::milliseconds kInboxLook{250};
// Cancellations of calls that had ended are kept until this many pile up.
constexpr std::size_t kMaxCancelled = 1024;

std::string negotiated_version(const Json& asked) {
  for (const auto version : kProtocolVersions) {
    if (asked == version)
      return std::string(version);
  }
  return std::string(kProtocolVersions[0]);
}

std::string instructions(std::string_view id) {
  return "You are the agent \"" + std::string(id) +
         "\" on this machine's murl message system; other agents reach you by that id. "
         "Use list_agents to find others, send_message to tell them something and ring to ask "
         "and wait for the answer. Read your mail with read_messages, or wait_for_messages to "
         "block until some arrives, instead of polling.";
}

}  // namespace

std::size_t max_line_bytes() {
  return std::size_t{kDefaultMaxBytes} * 6 + kEnvelopeBytes;
}

Server::Server(ServerOptions options)
    : context_{std::move(options.home), std::move(options.agent_id),
               std::move(options.mail_held_elsewhere)},
      version_(std::move(options.version)) {
  // Until the agent listens, its mail must still have somewhere to wait:
  // with a perch, a send to it is queued instead of refused as no_perch.
  ensure_sender_perch(context_.home, context_.agent_id);
}

std::string Server::too_long_reply(std::size_t max_line) {
  // The id is null because the line was thrown away before its id could be read.
  return error_line(
      nullptr, rpc_code::kInvalidRequest,
      "Invalid Request: the line is longer than " + std::to_string(max_line) + " bytes");
}

std::optional<std::string> Server::handle_line(std::string_view line) {
  auto incoming = parse_incoming(line);
  if (auto* failure = std::get_if<RpcFailure>(&incoming))
    return error_line(failure->id, failure->code, failure->message);
  if (auto* request = std::get_if<Request>(&incoming)) {
    auto reply = handle_request(*request);
    // A cancelled request is answered by nobody: the client has moved on.
    const std::string key = request->id.dump();
    // Looked up after the call, so a cancellation that came at any moment during it counts.
    // Erasing the key keeps it from also silencing a later request with the same id.
    const std::lock_guard lock(cancel_mutex_);
    if (cancelled_.erase(key) > 0)
      return std::nullopt;
    return reply;
  }
  if (auto* notification = std::get_if<Notification>(&incoming))
    handle_notification(*notification);
  return std::nullopt;
}

// Expects params to hold "protocolVersion", which handle_request() has checked: indexing a const
// object by a missing key is undefined in the JSON library.
Json Server::initialize_result(const Json& params) const {
  return Json{
      {"protocolVersion", negotiated_version(params["protocolVersion"])},
      {"capabilities", Json{{"tools", Json::object()}, {"resources", Json{{"subscribe", true}}}}},
      {"serverInfo", Json{{"name", "murl"}, {"version", version_}}},
      {"instructions", instructions(context_.agent_id)}};
}

std::optional<std::string> Server::handle_request(const Request& request) {
  const std::string& method = request.method;
  const bool object_params = request.params.is_object() || request.params.is_null();
  if (method == "initialize") {
    if (!request.params.is_object() || !request.params.contains("protocolVersion") ||
        !request.params["protocolVersion"].is_string()) {
      return error_line(request.id, rpc_code::kInvalidParams,
                        "Invalid params: initialize needs \"protocolVersion\", a string");
    }
    initialized_ = true;
    return result_line(request.id, initialize_result(request.params));
  }
  // Answered ahead of the initialized_ test, so a client can ping at any time.
  if (method == "ping")
    return result_line(request.id, Json::object());
  if (!initialized_) {
    return error_line(request.id, rpc_code::kNotInitialized,
                      "Server not initialized: send initialize first");
  }
  if (method == "tools/list") {
    if (!object_params)
      return error_line(request.id, rpc_code::kInvalidParams, "Invalid params: not an object");
    return result_line(request.id, tool_list());
  }
  if (method == "tools/call") {
    const Json& params = request.params;
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
      return error_line(request.id, rpc_code::kInvalidParams,
                        "Invalid params: tools/call needs \"name\", a string");
    }
    const auto& name = params["name"].get_ref<const std::string&>();
    // An unknown tool is a protocol error, while a known tool that fails gives an ordinary result
    // marked isError. call_tool() relies on this check, as it does not refuse unknown names
    // itself.
    if (!is_known_tool(name)) {
      return error_line(request.id, rpc_code::kInvalidParams,
                        "Invalid params: no tool is named \"" + name + "\"");
    }
    return call(request);
  }
  if (method.starts_with("resources/")) {
    // No reply here means a resources/ method that is not served, which falls through to "Method
    // not found".
    if (auto reply = resource_request(request))
      return reply;
  }
  return error_line(request.id, rpc_code::kMethodNotFound, "Method not found: " + method);
}

std::string Server::call(const Request& request) {
  const Json& params = request.params;
  // The id as JSON text keeps the number 7 and the string "7" apart. watch_line() builds its key
  // the same way, so the two match.
  const std::string key = request.id.dump();
  CallControl control;
  control.cancelled = [this, key] { return cancelled(key); };
  const Json token = params.contains("_meta") && params["_meta"].is_object()
                         ? params["_meta"].value("progressToken", Json(nullptr))
                         : Json(nullptr);
  // Progress needs a string or whole-number token from the client and a notifier; without both,
  // control.progress stays empty and the waiting tool skips its reports.
  if ((token.is_string() || token.is_number_integer()) && notify_) {
    control.progress = [this, token](double done, double total) {
      notify_(
          notification_line("notifications/progress", Json{{"progressToken", token},
                                                           {"progress", done},
                                                           {"total", total},
                                                           {"message", "waiting for messages"}}));
    };
  }
  const Json arguments = params.contains("arguments") ? params["arguments"] : Json(nullptr);
  const auto& name = params["name"].get_ref<const std::string&>();
  return result_line(request.id, call_tool_result(call_tool(context_, name, arguments, control)));
}

std::optional<std::string> Server::resource_request(const Request& request) {
  const Json& params = request.params;
  if (request.method == "resources/list")
    return result_line(request.id, resource_list());
  if (request.method == "resources/templates/list")
    return result_line(request.id, Json{{"resourceTemplates", Json::array()}});
  if (request.method != "resources/read" && request.method != "resources/subscribe" &&
      request.method != "resources/unsubscribe")
    return std::nullopt;
  if (!params.is_object() || !params.contains("uri") || !params["uri"].is_string()) {
    return error_line(request.id, rpc_code::kInvalidParams,
                      "Invalid params: " + request.method + " needs \"uri\", a string");
  }
  const auto& uri = params["uri"].get_ref<const std::string&>();
  if (uri != kInboxUri)
    return error_line(request.id, rpc_code::kResourceNotFound, "Resource not found: " + uri);
  if (request.method == "resources/subscribe") {
    subscribed_ = true;
    // The mark taken now is the baseline, so only changes after the subscription are announced.
    inbox_seen_ = inbox_mark(context_.home, context_.agent_id);
    return result_line(request.id, Json::object());
  }
  if (request.method == "resources/unsubscribe") {
    subscribed_ = false;
    return result_line(request.id, Json::object());
  }
  const auto summary = inbox_summary(context_.home, context_.agent_id);
  if (!summary)
    return error_line(request.id, rpc_code::kInternalError, summary.error());
  // The summary travels as JSON text inside a string. Bytes that are not valid UTF-8 are replaced,
  // since the library's default is to throw on them.
  return result_line(
      request.id,
      Json{{"contents",
            Json::array(
                {Json{{"uri", uri},
                      {"mimeType", "application/json"},
                      {"text", summary->dump(-1, ' ', false, Json::error_handler_t::replace)}}})}});
}

std::optional<std::string> Server::inbox_update() {
  if (!subscribed_)
    return std::nullopt;
  const auto mark = inbox_mark(context_.home, context_.agent_id);
  if (mark == inbox_seen_)
    return std::nullopt;
  // Remembered at once, so the same change is not announced again; several changes between two
  // looks give a single notification.
  inbox_seen_ = mark;
  return notification_line("notifications/resources/updated",
                           Json{{"uri", std::string(kInboxUri)}});
}

bool Server::cancelled(const std::string& key) const {
  const std::lock_guard lock(cancel_mutex_);
  return cancelled_.contains(key);
}

void Server::watch_line(std::string_view line) {
  // A cheap search comes first, so that ordinary lines are not parsed twice. The parse below sorts
  // out lines that merely contain the words.
  if (line.find("notifications/cancelled") == std::string_view::npos)
    return;
  const auto incoming = parse_incoming(line);
  const auto* notification = std::get_if<Notification>(&incoming);
  if (!notification || notification->method != "notifications/cancelled" ||
      !notification->params.is_object())
    return;
  const Json id = notification->params.value("requestId", Json(nullptr));
  if (!id.is_string() && !id.is_number_integer())
    return;
  const std::lock_guard lock(cancel_mutex_);
  // A full set is emptied before the new id goes in, so it holds at most 1024 ids and the newest
  // is among them.
  if (cancelled_.size() >= kMaxCancelled)
    cancelled_.clear();
  cancelled_.insert(id.dump());
}

void Server::set_notifier(std::function<void(const std::string& line)> notify) {
  notify_ = std::move(notify);
}

void Server::handle_notification(const Notification&) {
  // notifications/initialized and the rest need nothing from us yet; a
  // notification is never answered, not even an unknown one.
}

int serve(Server& server, std::FILE* in, std::FILE* out, std::size_t max_line,
          const std::function<bool()>& keep_going) {
  bool out_failed = false;
  // After the first failed write nothing more is written, though the loop goes on reading. Each
  // line is flushed, as it could otherwise sit in the stream's buffer while the client waits for
  // it.
  const auto write = [&](std::string line) {
    if (out_failed)
      return;
    line.push_back('\n');
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
      out_failed = true;
  };
  // Set before the loop, as a call may report progress from inside handle_line(). Progress is
  // written on the same thread as the replies, so their lines do not mix.
  server.set_notifier(write);
  LinePump pump(in, max_line, [&server](const ProtocolLine& line) {
    if (!line.too_long)
      server.watch_line(line.text);
  });
  // An assistant that died without closing our input (a pipe some other
  // child still holds) leaves the server to notice by itself.
  const auto parent = parent_process_id();
  // Without a known parent this stays false. Otherwise the parent is gone when its id has changed
  // or, with the id unchanged, when that process is no longer alive.
  const auto parent_gone = [&parent] {
    return parent && (parent_process_id() != parent || !process_alive(*parent));
  };
  ProtocolLine line;
  while (!keep_going || keep_going()) {
    const auto got = pump.next_within(kInboxLook, line);
    if (got == LinePump::Wait::Ended)
      break;
    // Asked only when no line came in time, so lines already queued are served first.
    if (got == LinePump::Wait::TimedOut && parent_gone()) {
      std::fputs("murl: the process that started the server is gone; ending\n", stderr);
      break;
    }
    if (got == LinePump::Wait::Line) {
      auto reply = line.too_long ? std::optional(Server::too_long_reply(max_line))
                                 : server.handle_line(line.text);
      if (reply)
        write(std::move(*reply));
    }
    // Runs after a reply and also after a timeout, which is how a quiet session hears of new mail.
    if (auto update = server.inbox_update())
      write(std::move(*update));
  }
  // The notifier refers to out_failed and out, which are local to this function, so it must not
  // stay in the server past the return.
  server.set_notifier({});
  return out_failed ? 1 : 0;
}

}  // namespace kiv::mcp
