// JSON-RPC 2.0 as the tool server speaks it: one message per line, each a
// single object (no batches). A line becomes a Request, a Notification, a
// reply of the client's to be ignored, or the error reply it deserves.
//
// Thread safety: pure functions and plain values.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace kiv::mcp {

using Json = nlohmann::ordered_json;

namespace rpc_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// A request that needs the session before the client opened it.
inline constexpr int kNotInitialized = -32002;
// The protocol's own code for a resource it does not have.
inline constexpr int kResourceNotFound = -32002;
}  // namespace rpc_code

struct Request {
  Json id;  // a string or a number, echoed as given
  std::string method;
  Json params;  // an object, or null when absent
};

struct Notification {
  std::string method;
  Json params;
};

// A result or error the client sent us; we never ask, so it is dropped.
struct ClientReply {};

// A line that cannot be served; `id` is null when the line gave none usable.
struct RpcFailure {
  Json id;
  int code;
  std::string message;
};

using Incoming = std::variant<Request, Notification, ClientReply, RpcFailure>;

Incoming parse_incoming(std::string_view line);

// One line each, without its line feed.
std::string result_line(const Json& id, const Json& result);
std::string error_line(const Json& id, int code, std::string_view message);
std::string notification_line(std::string_view method, const Json& params);

}  // namespace kiv::mcp
