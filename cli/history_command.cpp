// murl history [--limit N] [--json] [ID]
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/frame_server.h"
#include "cli/agent_options.h"
#include "cli/command.h"
#include "cli/option_checks.h"
#include "cli/send_support.h"
#include "cli/table.h"
#include "home/listener_info.h"
#include "ops/history.h"

namespace murl_cli {
namespace {

struct HistoryArgs {
  std::optional<std::string> id;
  std::size_t limit = 20;
  bool json = false;
};

std::string time_text(std::optional<std::int64_t> unix_seconds) {
  if (!unix_seconds)
    return "?";
  return kiv::rfc3339_utc(
      std::chrono::system_clock::time_point(std::chrono::seconds(*unix_seconds)));
}

nlohmann::ordered_json json_of(const kiv::KeptMessage& kept) {
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  return {{"id", kept.id},
          {"from", text_or_null(kept.from)},
          {"body", text_or_null(kept.body)},
          {"created_at", kept.created_at ? nlohmann::ordered_json(*kept.created_at)
                                         : nlohmann::ordered_json(nullptr)},
          {"delivered_at", kept.delivered != 0 ? nlohmann::ordered_json(kept.delivered)
                                               : nlohmann::ordered_json(nullptr)},
          {"via", std::string(kiv::to_string(kept.via))}};
}

int run_history(Console& console, const HistoryArgs& args) {
  const auto id = resolve_agent_id(console, "history", args.id);
  if (!id)
    return id.error();
  const auto kept = kiv::history_result(kiv::Home::from_process_environment(), *id, args.limit,
                                        kiv::kDefaultMaxBytes);
  if (!kept)
    return report_op_error(console, kept.error());
  if (args.json) {
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const auto& message : *kept)
      messages.push_back(json_of(message));
    const nlohmann::ordered_json object = {{"murl_id", *id}, {"messages", messages}};
    console.out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return kSuccess;
  }
  Table table({"ID", "TIME", "FROM", "STATE", "BODY"});
  for (const auto& message : *kept) {
    table.add_row({{std::to_string(message.id)},
                   {time_text(message.created_at)},
                   {message.from ? (message.from->empty() ? "(anonymous)" : *message.from) : "?"},
                   {message.delivered != 0 ? "delivered" : "pending"},
                   {message.body.value_or("(unreadable)")}});
  }
  console.out << table.render(console.color, console.width);
  return kSuccess;
}

}  // namespace

void register_history(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<HistoryArgs>();
  CLI::App* history = add_command(
      app, commands, "history",
      "List the messages kept in agent ID's spool, delivered or not, newest last; changes nothing",
      "murl history --limit 5 alice");
  history->add_option("--limit", args->limit, "Show the newest N messages (default 20)")
      ->option_text("N")
      ->check(whole_number(1, 1000000000, "N"));
  history->add_flag("--json", args->json, "Print the messages as one line of JSON");
  add_agent_id(*history, args->id, "The agent whose messages to list");
  history->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_history(console, *args); };
  });
}

}  // namespace murl_cli
