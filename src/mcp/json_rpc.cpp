/*
 * Sorts an incoming line into one of the four `Incoming` kinds and builds the outgoing lines.
 * `parse_incoming` checks from the outside in: JSON, object, version, method, id, then params, and
 * the first check that fails decides the error. Failures come back as `RpcFailure` values, which
 * hold the id, code and message that `error_line` takes. The three line builders share `dump`,
 * which keeps a message on one line.
 */
#include "mcp/json_rpc.h"

#include <utility>

namespace kiv::mcp {
namespace {

bool usable_id(const Json& id) {
  return id.is_string() || id.is_number_integer();
}

std::string dump(const Json& json) {
  // Every text we put in came from valid UTF-8 or from us; replacing keeps a
  // reply whole should that ever fail.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Incoming parse_incoming(std::string_view line) {
  // The last argument turns exceptions off, so bad text comes back as a discarded value.
  Json message = Json::parse(line.begin(), line.end(), nullptr, false);
  if (message.is_discarded())
    return RpcFailure{nullptr, rpc_code::kParseError,
                      "Parse error: the line is not one JSON value"};
  if (!message.is_object()) {
    return RpcFailure{nullptr, rpc_code::kInvalidRequest,
                      "Invalid Request: a message is one JSON object"};
  }
  const auto id = message.find("id");
  const bool has_id = id != message.end();
  // Settled before the remaining checks so that their errors can echo it; an id such as 1.5
  // becomes null here and is refused further down.
  Json reply_id = has_id && usable_id(*id) ? *id : Json(nullptr);
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    return RpcFailure{std::move(reply_id), rpc_code::kInvalidRequest,
                      "Invalid Request: \"jsonrpc\" must be \"2.0\""};
  }
  const auto method = message.find("method");
  if (method == message.end()) {
    // A result or error without an id does not count as a reply and falls through to the failure.
    if (has_id && (message.contains("result") || message.contains("error")))
      return ClientReply{};
    return RpcFailure{std::move(reply_id), rpc_code::kInvalidRequest,
                      "Invalid Request: no \"method\""};
  }
  if (!method->is_string()) {
    return RpcFailure{std::move(reply_id), rpc_code::kInvalidRequest,
                      "Invalid Request: \"method\" must be a string"};
  }
  if (has_id && !usable_id(*id)) {
    return RpcFailure{nullptr, rpc_code::kInvalidRequest,
                      "Invalid Request: \"id\" must be a string or an integer"};
  }
  Json params = nullptr;
  if (const auto found = message.find("params"); found != message.end()) {
    if (!found->is_object() && !found->is_array()) {
      return RpcFailure{std::move(reply_id), rpc_code::kInvalidRequest,
                        "Invalid Request: \"params\" must be an object"};
    }
    params = std::move(*found);
  }
  // A message with `"id": null` is not taken for a notification: the key is present, so it was
  // refused above.
  if (!has_id)
    return Notification{method->get<std::string>(), std::move(params)};
  return Request{std::move(*id), method->get<std::string>(), std::move(params)};
}

std::string result_line(const Json& id, const Json& result) {
  return dump(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string error_line(const Json& id, int code, std::string_view message) {
  return dump(Json{{"jsonrpc", "2.0"},
                   {"id", id},
                   {"error", Json{{"code", code}, {"message", std::string(message)}}}});
}

std::string notification_line(std::string_view method, const Json& params) {
  return dump(Json{{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}});
}

}  // namespace kiv::mcp
