// tools/call: running one tool of the catalog for the server's agent.
//
// A tool that cannot do what was asked (bad arguments included) answers
// with an error result, a text the model can act on; only a name that is
// no tool is a protocol fault, left to the caller.
//
// Thread safety: runs on the caller's thread; the mail tools block up to
// their time-out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "home/home.h"
#include "mcp/json_rpc.h"

namespace kiv::mcp {

struct ToolContext {
  Home home;
  std::string agent_id;
  // Why the agent's mail is not this server's to read just now (another
  // listener holds its perch), if it is not; the mail tools answer that.
  std::function<std::optional<std::string>()> mail_held_elsewhere{};
};

struct ToolResult {
  bool is_error = false;
  Json structured;   // an object; null for an error result
  std::string text;  // the error's sentence; unused otherwise
};

// What a running call may learn from its session and tell it: whether the
// client gave up on it, and how far a wait has gone (seconds of its total),
// for a client that asked for progress. Either may be empty.
struct CallControl {
  std::function<bool()> cancelled;
  std::function<void(double done, double total)> progress;
};

// The result of a known tool; `arguments` is an object (or null). A wait
// ends early, with what it has, once the call is cancelled.
ToolResult call_tool(const ToolContext& context, std::string_view name, const Json& arguments,
                     const CallControl& control = {});

// The CallToolResult: structuredContent and the same JSON as one text
// block, or the error text with isError.
Json call_tool_result(const ToolResult& result);

}  // namespace kiv::mcp
