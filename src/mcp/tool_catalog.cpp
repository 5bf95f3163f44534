/*
 * Builds the JSON document that answers tools/list and serves lookups by tool name from that same
 * document. Small helpers produce schema fragments, build_tools joins them into one entry for each
 * tool, and tool_list keeps the finished document until the process ends. is_known_tool and
 * input_schema both search it through find_tool, so a name is known exactly when it is listed.
 * input_schema expects a name that is_known_tool accepts.
 */
#include "mcp/tool_catalog.h"

#include <string>

namespace kiv::mcp {
namespace {

// Closes the object to members not listed in properties, so a result that gains a member needs its
// schema changed too. With required left out, each member is optional: the list_agents input
// accepts {} as well as {"online_only": true}.
Json object_schema(Json properties, Json required = Json::array()) {
  return Json{{"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)},
              {"additionalProperties", false}};
}

// nullable("integer") gives {"type": ["integer", "null"]}. Being nullable is apart from being
// optional: spool_id is also in the required list, so it must be present even when its value is
// null.
Json nullable(std::string_view type) {
  return Json{{"type", Json::array({type, "null"})}};
}

Json perch_list_schema() {
  return Json{
      {"type", "array"},
      {"items", object_schema(Json{{"id", {{"type", "string"}}},
                                   {"pending", {{"type", "integer"}}},
                                   {"state", {{"type", "string"}}},
                                   {"online", {{"type", "boolean"}}},
                                   {"is_live", {{"type", "boolean"}}}},
                              Json::array({"id", "pending", "state", "online", "is_live"}))}};
}

// Shared by read_messages and wait_for_messages, so a change here alters what both promise.
Json messages_schema() {
  Json message =
      object_schema(Json{{"from", {{"type", "string"}}},
                         {"body", {{"type", "string"}}},
                         {"via", {{"type", "string"}, {"enum", Json::array({"direct", "spool"})}}},
                         {"spool_id", nullable("integer")},
                         {"queued_at", nullable("integer")},
                         {"received_at", {{"type", "integer"}}}},
                    Json::array({"from", "body", "via", "spool_id", "queued_at", "received_at"}));
  return object_schema(Json{{"messages", {{"type", "array"}, {"items", std::move(message)}}}},
                       Json::array({"messages"}));
}

Json ring_outcome_schema() {
  return object_schema(
      Json{{"target", {{"type", "string"}}},
           {"status",
            {{"type", "string"},
             {"enum", Json::array({"sent_and_replied", "queued", "no_perch", "empty_message"})}}},
           {"reply", nullable("string")}},
      Json::array({"target", "status", "reply"}));
}

Json send_outcome_schema() {
  // via needs an enum as well, so it is spelled out instead of using nullable. JSON Schema applies
  // type and enum together, so null has to stand in both: without the nullptr entry a null via
  // would not match.
  Json result = object_schema(Json{{"target", {{"type", "string"}}},
                                   {"status", {{"type", "string"}}},
                                   {"queued", {{"type", "boolean"}}},
                                   {"via",
                                    {{"type", Json::array({"string", "null"})},
                                     {"enum", Json::array({"direct", "spool", nullptr})}}}},
                              Json::array({"target", "status", "queued", "via"}));
  return object_schema(Json{{"results", {{"type", "array"}, {"items", std::move(result)}}}},
                       Json::array({"results"}));
}

// The maximum stands twice, as a keyword and in the sentence the model reads, so change both
// together; the default is told in the text alone. Passing "How long to wait." yields the
// description "How long to wait. Default 30, at most 50."
Json timeout_schema(std::string_view what) {
  return Json{{"type", "number"},
              {"minimum", 0},
              {"maximum", 50},
              {"description", std::string(what) + " Default 30, at most 50."}};
}

// The name has to be stored as a JSON string, because find_tool reads it back as a string
// reference.
Json tool(std::string_view name, std::string_view description, Json input, Json output) {
  return Json{{"name", std::string(name)},
              {"description", std::string(description)},
              {"inputSchema", std::move(input)},
              {"outputSchema", std::move(output)}};
}

Json build_tools() {
  Json tools = Json::array();
  tools.push_back(tool(
      "whoami",
      "Your own agent id, which other agents use to reach you, and whether you are live "
      "(receiving messages as they arrive).",
      object_schema(Json::object()),
      object_schema(Json{{"murl_id", {{"type", "string"}}}, {"is_live", {{"type", "boolean"}}}},
                    Json::array({"murl_id", "is_live"}))));
  tools.push_back(tool(
      "list_agents",
      "The agents known on this machine, online and offline, with how many messages wait "
      "for each. Use it to find whom to message.",
      object_schema(Json{
          {"online_only", {{"type", "boolean"}, {"description", "Leave out offline agents."}}}}),
      object_schema(Json{{"online", perch_list_schema()}, {"offline", perch_list_schema()}},
                    Json::array({"online", "offline"}))));
  // The schema of to accepts "a" or ["a", "b"], but not [], which minItems rules out.
  tools.push_back(tool(
      "send_message",
      "Send a message to one agent or several. Each result says whether it was delivered to "
      "a running agent (sent, via direct) or queued until the agent reads its mail (queued, "
      "via spool). It does not wait for an answer: use ring for a question.",
      object_schema(Json{{"to",
                          {{"description", "An agent id, or a list of agent ids."},
                           {"anyOf", Json::array({Json{{"type", "string"}},
                                                  Json{{"type", "array"},
                                                       {"items", {{"type", "string"}}},
                                                       {"minItems", 1}}})}}},
                         {"body", {{"type", "string"}, {"description", "The message text."}}},
                         {"verbatim",
                          {{"type", "boolean"},
                           {"description",
                            "Send the body byte for byte; by default surrounding white space is "
                            "trimmed. Use it for code."}}}},
                    Json::array({"to", "body"})),
      send_outcome_schema()));
  tools.push_back(tool(
      "read_messages",
      "Read the messages waiting for you, oldest first. They are marked read and not "
      "returned again, unless peek is true.",
      object_schema(Json{
          {"limit",
           {{"type", "integer"},
            {"minimum", 1},
            {"description", "At most this many messages. Default 50."}}},
          {"peek",
           {{"type", "boolean"}, {"description", "Look without marking the messages read."}}}}),
      messages_schema()));
  tools.push_back(
      tool("wait_for_messages",
           "Wait until a message comes for you and return the waiting messages, marked read; an "
           "empty list when none came in time. Use it instead of polling read_messages.",
           object_schema(Json{{"timeout_seconds", timeout_schema("How long to wait.")}}),
           messages_schema()));
  tools.push_back(tool(
      "ring",
      "Ask another agent a question and wait for its answer, which is returned as reply "
      "(and consumed, so read_messages will not show it again).",
      object_schema(Json{{"to", {{"type", "string"}, {"description", "The agent id to ask."}}},
                         {"body", {{"type", "string"}, {"description", "The question."}}},
                         {"timeout_seconds", timeout_schema("How long to wait for the answer.")}},
                    Json::array({"to", "body"})),
      ring_outcome_schema()));
  return Json{{"tools", std::move(tools)}};
}

// Compares the whole name, case included: "ring" is found, "Ring" gives null. The pointer leads
// into the document tool_list keeps, so it stays valid after the return.
const Json* find_tool(std::string_view name) {
  for (const auto& entry : tool_list()["tools"]) {
    if (entry["name"].get_ref<const std::string&>() == name)
      return &entry;
  }
  return nullptr;
}

}  // namespace

const Json& tool_list() {
  // Built on the first call, with other threads held back until it is done; references into it
  // stay good because it is never rebuilt.
  static const Json kTools = build_tools();
  return kTools;
}

bool is_known_tool(std::string_view name) {
  return find_tool(name) != nullptr;
}

// Gives the tool's whole input schema; the accepted names are the keys of its properties.
// Precondition: is_known_tool(name) is true, because the result of find_tool is dereferenced
// directly.
const Json& input_schema(std::string_view name) {
  return find_tool(name)->at("inputSchema");
}

}  // namespace kiv::mcp
