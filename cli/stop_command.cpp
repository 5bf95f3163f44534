// murl stop [--json] ID | murl stop [--json] --all
#include <memory>
#include <optional>
#include <string>

#include "base/visible_text.h"
#include "cli/command.h"
#include "ops/stop.h"

namespace murl_cli {
namespace {

struct StopArgs {
  std::optional<std::string> id;
  bool all = false;
  bool json = false;
};

int run_stop(Console& console, const StopArgs& args) {
  // Asking to stop nothing is a mistake of the command line, not a failure
  // of the operation.
  if (!args.id && !args.all)
    return usage_error(console, "stop", "stop requires an ID or --all");
  // Past this test exactly one of the ID and --all is set.
  if (args.id && args.all)
    return usage_error(console, "stop", "stop takes an ID or --all, not both");
  auto outcome = kiv::stop_result(args.id, args.all);
  if (!outcome) {
    report(console, outcome.error().message);
    return kFailure;
  }
  // The JSON branch returns here, so the text lines below never mix with the JSON line.
  if (args.json)
    return print_json(console, *outcome);
  // An empty list prints nothing and still counts as success.
  for (const auto& stopped : outcome->stopped)
    console.out << "stopped " << kiv::visible_text(stopped) << '\n';
  return kSuccess;
}

}  // namespace

void register_stop(CLI::App& app, CommandSet& commands) {
  // Parsing writes through the references given to add_option and add_flag after this function has
  // returned; the copies of the pointer held by the lambdas keep the target alive.
  auto args = std::make_shared<StopArgs>();
  CLI::App* stop = add_command(app, commands, "stop",
                               "Stop one agent, or all of them, and clear or remove their perches",
                               "murl stop alice");
  stop->add_option("ID", args->id, "The agent to stop")->option_text(" ");
  stop->add_flag("--all", args->all, "Stop every agent that has a perch (without ID)");
  stop->add_flag("--json", args->json, "Print the outcome as one line of JSON");
  // The callback only records the choice; run_stop starts when `chosen` is called with a console.
  // `commands` is held by reference and must outlive parsing.
  stop->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_stop(console, *args); };
  });
}

}  // namespace murl_cli
