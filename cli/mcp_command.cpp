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
#include "mcp/made_up_id.h"
#include "mcp/server.h"
#include "os/env.h"
#include "os/path_text.h"

namespace murl_cli {
namespace {

// Assistants start their tool servers without the session's variables, and
// one configuration serves many sessions: without --id or MURL the server
// makes an id up rather than refuse to start.
std::expected<std::string, int> server_id(Console& console,
                                          const std::optional<std::string>& given) {
  if (given)
    return *given;
  const kiv::EnvValue murl = kiv::read_env("MURL");
  if (murl.present() && !murl.text.empty()) {
    if (!kiv::is_valid_agent_id(murl.text)) {
      return std::unexpected(usage_error(
          console, "mcp", "MURL is not a valid agent id: " + kiv::InvalidId{murl.text}.message()));
    }
    return murl.text;
  }
  std::error_code error;
  const auto directory = std::filesystem::current_path(error);
  const std::string name = error ? std::string() : kiv::path_to_utf8_lossy(directory.filename());
  return kiv::mcp::made_up_id(name, kiv::mcp::random_suffix());
}

int run_mcp(Console& console, const std::optional<std::string>& given) {
  const auto id = server_id(console, given);
  if (!id)
    return id.error();
  console.err << "murl: serving the tools of agent " << kiv::visible_text(*id)
              << " on standard input and output\n";
  console.err.flush();
  kiv::mcp::Server server({kiv::Home::from_process_environment(), *id, MURL_VERSION});
  return kiv::mcp::serve(server, stdin, stdout) == 0 ? kSuccess : kFailure;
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
