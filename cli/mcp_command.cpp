// murl mcp [--id ID]
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/visible_text.h"
#include "cli/agent_options.h"
#include "cli/command.h"
#include "home/agent_id.h"
#include "mcp/agent_presence.h"
#include "mcp/made_up_id.h"
#include "mcp/server.h"
#include "os/env.h"
#include "os/path_text.h"
#include "os/stop_signal.h"

namespace murl_cli {
namespace {

// The id a server makes up: the working directory's name and a random
// suffix.
std::string made_up_server_id() {
  std::error_code error;
  const auto directory = std::filesystem::current_path(error);
  const std::string name = error ? std::string() : kiv::path_to_utf8_lossy(directory.filename());
  return kiv::mcp::made_up_id(name, kiv::mcp::random_suffix());
}

// Assistants start their tool servers without the session's variables, and
// one configuration serves many sessions: without --id or MURL the server
// makes an id up rather than refuse to start. Absent: made up.
std::expected<std::optional<std::string>, int> given_id(Console& console,
                                                        const std::optional<std::string>& given) {
  if (given)
    return given;
  const kiv::EnvValue murl = kiv::read_env("MURL");
  if (murl.present() && !murl.text.empty()) {
    if (!kiv::is_valid_agent_id(murl.text)) {
      return std::unexpected(usage_error(
          console, "mcp", "MURL is not a valid agent id: " + kiv::InvalidId{murl.text}.message()));
    }
    return murl.text;
  }
  return std::nullopt;
}

int run_mcp(Console& console, const std::optional<std::string>& given) {
  const auto id = given_id(console, given);
  if (!id)
    return id.error();
  kiv::install_stop_handlers();
  const kiv::Home home = kiv::Home::from_process_environment();
  // The agent's receiver for as long as the server runs; its destructor
  // gives the perch up on every way out, as murl listen does.
  kiv::mcp::AgentPresence presence(home, *id ? **id : made_up_server_id(),
                                   *id ? std::function<std::string()>() : made_up_server_id);
  console.err << "murl: serving the tools of agent " << kiv::visible_text(presence.id())
              << " on standard input and output\n";
  if (auto held = presence.mail_held_elsewhere())
    console.err << "murl: " << *held << "\n";
  console.err.flush();
  kiv::mcp::Server server(
      {home, presence.id(), MURL_VERSION, [&presence] { return presence.mail_held_elsewhere(); }});
  const int served = kiv::mcp::serve(server, stdin, stdout, kiv::mcp::max_line_bytes(), [&] {
    if (kiv::stop_requested() || presence.stop_requested())
      return false;
    presence.keep_trying();
    return true;
  });
  return served == 0 ? kSuccess : kFailure;
}

}  // namespace

void register_mcp(CLI::App& app, CommandSet& commands) {
  auto id = std::make_shared<std::optional<std::string>>();
  CLI::App* mcp =
      add_command(app, commands, "mcp",
                  "Serve the agent's tools to a coding assistant over the Model Context Protocol",
                  "murl mcp --id alice");
  mcp->add_option("--id", *id,
                  "The agent to serve (default: $MURL, else the working directory's name "
                  "and a random suffix)")
      ->option_text("ID")
      ->check(CLI::Validator(
          [](std::string& text) {
            return kiv::is_valid_agent_id(text) ? std::string() : kiv::InvalidId{text}.message();
          },
          ""));
  mcp->callback([id, &commands] {
    commands.chosen = [id](Console& console) { return run_mcp(console, *id); };
  });
}

}  // namespace murl_cli
