// murl hook prompt [ID]
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "home/agent_id.h"
#include "mcp/prompt_hook.h"
#include "os/env.h"
#include "os/process.h"

namespace murl_cli {
namespace {

struct HookArgs {
  std::string event;
  std::optional<std::string> id;
};

// A prompt hook that failed would stand between the user and every prompt:
// whatever goes wrong after the command line was understood, it says
// nothing and exits 0.
int run_prompt_hook(Console& console, const HookArgs& args) {
  const auto home = kiv::Home::from_process_environment();
  std::optional<std::string> id = args.id;
  if (!id) {
    const kiv::EnvValue murl = kiv::read_env("MURL");
    if (murl.present() && !murl.text.empty())
      id = murl.text;
    else
      id = kiv::mcp::session_agent(home, kiv::ancestor_process_ids());
  }
  if (!id || !kiv::is_valid_agent_id(*id))
    return kSuccess;
  if (const auto line = kiv::mcp::waiting_mail_line(home, *id))
    console.out << *line << "\n";
  return kSuccess;
}

}  // namespace

void register_hook(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<HookArgs>();
  CLI::App* hook = add_command(
      app, commands, "hook",
      "For a coding assistant's prompt hook: say in one line when mail waits for the session's "
      "agent (ID, else $MURL, else the agent whose murl mcp the same assistant started)",
      "murl hook prompt");
  hook->add_option("event", args->event, "The hook's event; prompt is the one there is")
      ->required()
      ->option_text("prompt")
      ->check(CLI::Validator(
          [](std::string& text) {
            return text == "prompt" ? std::string() : "no hook is named " + text + "; try prompt";
          },
          ""));
  hook->add_option("id", args->id, "The agent whose mail to look at")->option_text("ID");
  hook->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_prompt_hook(console, *args); };
  });
}

}  // namespace murl_cli
