/*
 * Carries out the tools a model can call, on behalf of the agent in ToolContext. call_tool()
 * checks the argument names against the tool's schema and hands over to that tool's function,
 * which reads the values, runs the operation and returns a ToolResult; call_tool_result() turns
 * that into the reply's JSON. Bad arguments and failed operations come back as a text for the
 * model to read. Waiting for mail is cut into slices, so that the cancellation and progress
 * callbacks get their turn.
 */
#include "mcp/tool_calls.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "base/visible_text.h"
#include "mcp/mail_reader.h"
#include "mcp/tool_catalog.h"
#include "ops/list.h"
#include "ops/outcomes.h"
#include "ops/ring.h"
#include "ops/send.h"
#include "ops/whoami.h"

namespace kiv::mcp {
namespace {

constexpr double kDefaultWaitSeconds = 30;
// Clients give up on a tool call near a minute.
constexpr double kMaxWaitSeconds = 50;
// A wait looks for a cancellation this often, and reports progress every
// kProgressEvery.
constexpr std::chrono::milliseconds kWaitSlice{250};
constexpr std::chrono::seconds kProgressEvery{5};

ToolResult success(Json structured) {
  return ToolResult{false, std::move(structured), {}};
}
ToolResult failure(std::string text) {
  return ToolResult{true, nullptr, std::move(text)};
}

// Outcome records already have their one JSON form; the tools return it as
// it is.
template <typename Outcome>
ToolResult outcome_result(const Outcome& outcome) {
  auto json = to_json(outcome);
  if (!json)
    return failure("the result could not be written as JSON: " + json.error());
  return success(Json::parse(*json));
}

// An argument of the wrong type or a member the tool does not take.
std::optional<std::string> argument_fault(std::string_view tool, const Json& arguments) {
  if (!arguments.is_object())
    return "the arguments of " + std::string(tool) + " must be an object";
  // Each schema must have both "properties" and "required", even if empty, because indexing a
  // const object by a missing key is undefined in the JSON library. Only names are checked here;
  // the types of the values are left to flag(), text(), timeout() and the tools themselves.
  const Json& schema = input_schema(tool);
  const Json& properties = schema["properties"];
  for (const auto& [key, value] : arguments.items()) {
    if (!properties.contains(key))
      return std::string(tool) + " takes no argument \"" + visible_text(key) + "\"";
  }
  for (const auto& required : schema["required"]) {
    if (!arguments.contains(required.get_ref<const std::string&>()))
      return std::string(tool) + " needs the argument \"" + required.get<std::string>() + "\"";
  }
  return std::nullopt;
}

// An absent or null flag counts as false. Callers must test the expected for an error first and
// then dereference it, as its own truth value is not the flag's.
std::expected<bool, std::string> flag(const Json& arguments, const char* name) {
  const auto found = arguments.find(name);
  if (found == arguments.end() || found->is_null())
    return false;
  if (!found->is_boolean())
    return std::unexpected(std::string("\"") + name + "\" must be true or false");
  return found->get<bool>();
}

std::expected<std::string, std::string> text(const Json& arguments, const char* name) {
  // at() throws on an absent key, so the name must be one that the schema requires and
  // argument_fault() has looked for.
  const auto& value = arguments.at(name);
  if (!value.is_string())
    return std::unexpected(std::string("\"") + name + "\" must be a string");
  return value.get<std::string>();
}

std::expected<std::chrono::milliseconds, std::string> timeout(const Json& arguments) {
  const auto found = arguments.find("timeout_seconds");
  double seconds = kDefaultWaitSeconds;
  if (found != arguments.end() && !found->is_null()) {
    if (!found->is_number() || found->get<double>() < 0)
      return std::unexpected(
          std::string("\"timeout_seconds\" must be a number of seconds, 0 or more"));
    // Capped before the conversion, which also keeps a huge number from overflowing the integer:
    // 120 becomes 50000 ms, 0.25 becomes 250 ms.
    seconds = std::min(found->get<double>(), kMaxWaitSeconds);
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

ToolResult whoami(const ToolContext& context, const Json&) {
  return outcome_result(whoami_result(context.home, context.agent_id));
}

ToolResult list_agents(const ToolContext& context, const Json& arguments) {
  const auto online_only = flag(arguments, "online_only");
  if (!online_only)
    return failure(online_only.error());
  return outcome_result(list_result(context.home, *online_only, false, false));
}

Json via_json(SendRoute route) {
  switch (route) {
    case SendRoute::Direct:
      return "direct";
    case SendRoute::Spool:
      return "spool";
    case SendRoute::None:
      break;
  }
  return nullptr;
}

// Meant for NoPerch and EmptyMessage alone: any other status would read as an empty message, so
// callers test for these two first.
std::string refusal_text(SendStatus status) {
  return status == SendStatus::NoPerch ? "no agent has this id" : "the message is empty";
}

// All arguments are checked before the first send, so a bad one leaves nothing sent. The targets
// are then tried in turn, whatever happened to the others, and one listed twice is sent to twice.
ToolResult send_message(const ToolContext& context, const Json& arguments) {
  std::vector<std::string> targets;
  const Json& to = arguments.at("to");
  if (to.is_string()) {
    targets.push_back(to.get<std::string>());
  } else if (to.is_array() && !to.empty()) {
    for (const auto& target : to) {
      if (!target.is_string())
        return failure("\"to\" must be an agent id or a list of agent ids");
      targets.push_back(target.get<std::string>());
    }
  } else {
    return failure("\"to\" must be an agent id or a non-empty list of agent ids");
  }
  const auto body = text(arguments, "body");
  if (!body)
    return failure(body.error());
  const auto verbatim = flag(arguments, "verbatim");
  if (!verbatim)
    return failure(verbatim.error());

  Json results = Json::array();
  std::string refusals;
  std::size_t refused = 0;
  for (const auto& target : targets) {
    const auto report = kiv::send_message(context.home, target, context.agent_id, *body, {},
                                          *verbatim ? BodyText::Verbatim : BodyText::Trimmed);
    std::string status;
    bool queued = false;
    Json via = nullptr;
    std::string why;
    if (report) {
      status = to_string(report->outcome.status);
      queued = report->outcome.queued;
      via = via_json(report->route);
      if (report->outcome.status == SendStatus::NoPerch ||
          report->outcome.status == SendStatus::EmptyMessage)
        why = refusal_text(report->outcome.status);
    } else {
      status = to_string(report.error().kind);
      why = report.error().message;
    }
    // A reason marks the target as refused. With "bob" accepted and "zed" lacking a perch, refused
    // is 1 of 2 and the call still succeeds, with a row for each.
    if (!why.empty()) {
      ++refused;
      refusals += (refusals.empty() ? "" : "; ") + visible_text(target) + ": " + why;
    }
    results.push_back(
        Json{{"target", target}, {"status", status}, {"queued", queued}, {"via", via}});
  }
  // The list was checked to be non-empty, so this cannot be 0 of 0.
  if (refused == targets.size())
    return failure("not sent: " + refusals);
  return success(Json{{"results", std::move(results)}});
}

ToolResult read_messages(const ToolContext& context, const Json& arguments) {
  MailRequest request;
  if (const auto limit = arguments.find("limit"); limit != arguments.end() && !limit->is_null()) {
    // Compared as a signed number, so that -1 is refused here instead of wrapping to a huge size_t
    // below. An absent or null limit leaves the default of 50.
    if (!limit->is_number_integer() || limit->get<std::int64_t>() < 1)
      return failure("\"limit\" must be a whole number, 1 or more");
    request.limit = limit->get<std::size_t>();
  }
  const auto peek = flag(arguments, "peek");
  if (!peek)
    return failure(peek.error());
  request.peek = *peek;
  auto messages = read_mail(context.home, context.agent_id, request);
  if (!messages)
    return failure(messages.error());
  return success(Json{{"messages", std::move(*messages)}});
}

// Waits in slices, so that a cancelled call ends within one and progress
// goes out on time.
std::expected<bool, std::string> wait_in_slices(const ToolContext& context,
                                                std::chrono::milliseconds wait,
                                                const CallControl& control) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + wait;
  auto next_progress = start + kProgressEvery;
  for (;;) {
    // False stands for a cancelled wait as well as one that ran out.
    if (control.cancelled && control.cancelled())
      return false;
    // A slice ends after 250 ms or at the deadline, whichever is first: a wait of 600 ms has
    // slices ending near 250, 500 and 600. A wait of 0 still looks once.
    const auto came = wait_for_mail(context.home, context.agent_id,
                                    std::min(deadline, Clock::now() + kWaitSlice));
    if (!came || *came)
      return came;
    const auto now = Clock::now();
    if (now >= deadline)
      return false;
    if (control.progress && now >= next_progress) {
      control.progress(std::chrono::duration<double>(now - start).count(),
                       std::chrono::duration<double>(wait).count());
      // Stepped from the planned time, not from now, so a late report does not push back the next:
      // a 12 s wait reports near 5 s and 10 s.
      next_progress += kProgressEvery;
    }
  }
}

ToolResult wait_for_messages(const ToolContext& context, const Json& arguments,
                             const CallControl& control) {
  const auto wait = timeout(arguments);
  if (!wait)
    return failure(wait.error());
  auto messages = read_mail(context.home, context.agent_id, {});
  // Mail already there is returned without waiting, and a failed read skips the wait and is
  // reported below. After a timeout or a cancellation there is no second read, and the empty array
  // goes back as a success.
  if (messages && messages->empty()) {
    const auto came = wait_in_slices(context, *wait, control);
    if (!came)
      return failure(came.error());
    if (*came)
      messages = read_mail(context.home, context.agent_id, {});
  }
  if (!messages)
    return failure(messages.error());
  return success(Json{{"messages", std::move(*messages)}});
}

// Takes no CallControl, so a cancellation does not shorten it; Server::handle_line() drops the
// reply once the call has returned.
ToolResult ring(const ToolContext& context, const Json& arguments) {
  const auto target = text(arguments, "to");
  if (!target)
    return failure(target.error());
  const auto body = text(arguments, "body");
  if (!body)
    return failure(body.error());
  const auto wait = timeout(arguments);
  if (!wait)
    return failure(wait.error());
  RingOptions options;
  options.timeout = *wait;
  const auto outcome = ring_result(context.home, *target, context.agent_id, *body, options);
  if (!outcome) {
    if (outcome.error().kind == OpError::Kind::NoReply) {
      return failure("the question was delivered to " + visible_text(*target) +
                     " but no answer came in time; its answer, if it comes, waits for "
                     "read_messages");
    }
    return failure(outcome.error().message);
  }
  if (outcome->status == RingStatus::NoPerch || outcome->status == RingStatus::EmptyMessage) {
    return failure("not asked: " + visible_text(*target) + ": " +
                   refusal_text(outcome->status == RingStatus::NoPerch ? SendStatus::NoPerch
                                                                       : SendStatus::EmptyMessage));
  }
  return outcome_result(*outcome);
}

}  // namespace

ToolResult call_tool(const ToolContext& context, std::string_view name, const Json& arguments,
                     const CallControl& control) {
  // Null stands for arguments left out and counts as an empty object. The conditional yields a
  // temporary either way, which the const reference keeps alive until the function returns.
  const Json& given = arguments.is_null() ? Json::object() : arguments;
  if (auto fault = argument_fault(name, given))
    return failure(std::move(*fault));
  // This tool and the next two come before the mail check, so they work while the mail is held
  // elsewhere.
  if (name == "whoami")
    return whoami(context, given);
  if (name == "list_agents")
    return list_agents(context, given);
  if (name == "send_message")
    return send_message(context, given);
  // The rest read the agent's mail, which belongs to whoever holds its perch.
  if (context.mail_held_elsewhere) {
    if (auto held = context.mail_held_elsewhere())
      return failure(std::move(*held));
  }
  if (name == "read_messages")
    return read_messages(context, given);
  if (name == "wait_for_messages")
    return wait_for_messages(context, given, control);
  // Any name not matched above ends up here, so callers must have checked it with is_known_tool().
  return ring(context, given);
}

Json call_tool_result(const ToolResult& result) {
  if (result.is_error) {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", result.text}}})},
                {"isError", true}};
  }
  // The result goes out both as text and as structuredContent, so a client that reads either one
  // gets all of it. Invalid UTF-8 is replaced in the text, as dump() would otherwise throw.
  const std::string text = result.structured.dump(-1, ' ', false, Json::error_handler_t::replace);
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"structuredContent", result.structured},
              {"isError", false}};
}

}  // namespace kiv::mcp
