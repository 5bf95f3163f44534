// murl whoami [--json]
#include <memory>
#include <string>

#include "base/visible_text.h"
#include "cli/agent_options.h"
#include "cli/command.h"
#include "ops/whoami.h"

namespace murl_cli {
namespace {

int run_whoami(Console& console, bool json) {
  // The command takes no ID, so none is passed on; a failure already carries the exit status to
  // return.
  const auto id = resolve_agent_id(console, "whoami", std::nullopt);
  if (!id)
    return id.error();
  const auto outcome = kiv::whoami_result(kiv::Home::from_process_environment(), *id);
  if (json)
    return print_json(console, outcome);
  // Being live only changes the suffix; an agent that is not live still gives kSuccess.
  console.out << kiv::visible_text(outcome.murl_id) << (outcome.is_live ? " (live)\n" : "\n");
  return kSuccess;
}

}  // namespace

void register_whoami(CLI::App& app, CommandSet& commands) {
  // Shared because the flag is written during parsing, after this function returns, and read later
  // when the chosen command runs.
  auto json = std::make_shared<bool>(false);
  CLI::App* whoami = add_command(app, commands, "whoami",
                                 "Print the agent id that MURL names, and whether it is live",
                                 "murl whoami --json");
  whoami->add_flag("--json", *json, "Print the outcome as one line of JSON");
  whoami->callback([json, &commands] {
    commands.chosen = [json](Console& console) { return run_whoami(console, *json); };
  });
}

}  // namespace murl_cli
