// murl list [--online] [--live] [--tessels] [--json]
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/table.h"
#include "ops/list.h"

namespace murl_cli {
namespace {

// Shows the perches as a table or as one JSON line, both made from the same kiv::list_result
// outcome. The flags collected by register_list reach run_list through commands.chosen; three of
// them are handed to list_result as filters, and --json only picks the form of the output.
struct ListArgs {
  bool online_only = false;
  bool live_only = false;
  bool tessels = false;
  bool json = false;
};

std::string yes_no(bool value) {
  return value ? "yes" : "no";
}

int run_list(Console& console, const ListArgs& args) {
  const auto outcome = kiv::list_result(args.online_only, args.live_only, args.tessels);
  if (args.json)
    return print_json(console, outcome);
  // The cells of each row below follow the order of these headings; a new column needs a change in
  // both places.
  Table table({"ID", "STATE", "PENDING", "ONLINE", "LIVE"});
  // Pointers, so neither list is copied. The order of the two puts online perches above offline
  // ones.
  for (const auto* perches : {&outcome.online, &outcome.offline}) {
    for (const auto& p : *perches) {
      table.add_row({{p.id},
                     {p.state},
                     {std::to_string(p.pending)},
                     {yes_no(p.online)},
                     {yes_no(p.is_live)}});
    }
  }
  // With no perches the header line is still printed and the status is success.
  console.out << table.render(console.color, console.width);
  return kSuccess;
}

}  // namespace

void register_list(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<ListArgs>();
  CLI::App* list = add_command(app, commands, "list",
                               "List the perches: online ones first, with their pending messages",
                               "murl list --online");
  list->add_flag("--online", args->online_only, "Only perches that are online");
  list->add_flag("--live", args->live_only, "Only perches whose state is live");
  list->add_flag("--tessels", args->tessels, "Include tessel perches");
  list->add_flag("--json", args->json, "Print the outcome as one line of JSON");
  // Runs during parsing and only records the choice; the inner lambda holds its own share of args
  // for the later run.
  list->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_list(console, *args); };
  });
}

}  // namespace murl_cli
