#include "cli/agent_options.h"

#include <cerrno>
#include <system_error>

#include "cli/exit_status.h"
#include "home/agent_id.h"

namespace murl_cli {

CLI::Option* add_agent_id(CLI::App& command, std::string& id, const std::string& description) {
  return command.add_option("ID", id, description)
      ->required()
      ->option_text(" ")
      ->check(CLI::Validator(
          [](std::string& text) {
            return kiv::is_valid_agent_id(text) ? std::string() : kiv::InvalidId{text}.message();
          },
          ""));
}

CLI::Option* add_max_bytes(CLI::App& command, std::uint32_t& max_bytes) {
  return command
      .add_option("--max-bytes", max_bytes,
                  "Refuse messages longer than N bytes (default 16777216, 16 MiB)")
      ->option_text("N")
      ->check(CLI::Range(std::uint32_t{1}, std::uint32_t{0xFFFFFFFF}));
}

int agent_run_status(Console& console, const kiv::MessageSink& sink,
                     const std::optional<kiv::AgentError>& error) {
  if (const int output = sink.output_error(); output != 0) {
    // As for every command: a reader that went away got what it wanted.
    if (output == EPIPE)
      return kClosedPipe;
    report(console, "error writing standard output: " + std::generic_category().message(output));
    return kFailure;
  }
  if (error) {
    report(console, error->message);
    return kFailure;
  }
  return kSuccess;
}

}  // namespace murl_cli
