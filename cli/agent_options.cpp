/*
 * Option declarations and fallbacks for commands that act as an agent, and the console end of a
 * running agent. An id is taken from the command line first and from MURL second.
 * ConsoleLineWriter keeps messages on standard output and everything else on standard error, and
 * agent_run_status turns the end of a run into an exit status.
 */
#include "cli/agent_options.h"

#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/option_checks.h"
#include "home/agent_id.h"
#include "os/env.h"

namespace murl_cli {

CLI::Option* add_agent_id(CLI::App& command, std::optional<std::string>& id,
                          const std::string& description) {
  // CLI11 takes an empty string from a validator as acceptance and any other text as the error to
  // show.
  return command.add_option("ID", id, description + " (default: $MURL)")
      ->option_text(" ")
      ->check(CLI::Validator(
          [](std::string& text) {
            return kiv::is_valid_agent_id(text) ? std::string() : kiv::InvalidId{text}.message();
          },
          ""));
}

// The upper bound is the largest value a std::uint32_t holds, so an accepted number fits
// max_bytes.
CLI::Option* add_max_bytes(CLI::App& command, std::uint32_t& max_bytes) {
  return command
      .add_option("--max-bytes", max_bytes,
                  "Refuse messages longer than N bytes (default 16777216, 16 MiB)")
      ->option_text("N")
      ->check(whole_number(1, 0xFFFFFFFF, "N"));
}

std::expected<std::string, int> resolve_agent_id(Console& console, std::string_view command,
                                                 const std::optional<std::string>& given) {
  // Returned as it is: an id bound through add_agent_id was already checked while parsing. MURL
  // has passed no such check, hence the one below.
  if (given)
    return *given;
  const kiv::EnvValue murl = kiv::read_env("MURL");
  if (!murl.present() || murl.text.empty()) {
    return std::unexpected(
        usage_error(console, command, "no agent id given, and MURL is not set to one"));
  }
  if (!kiv::is_valid_agent_id(murl.text)) {
    return std::unexpected(usage_error(
        console, command, "MURL is not a valid agent id: " + kiv::InvalidId{murl.text}.message()));
  }
  return murl.text;
}

// Unlike resolve_agent_id this never fails: MURL is passed on unchecked, and the result is empty
// when there is neither option nor variable.
std::string default_sender(const std::optional<std::string>& from) {
  if (from)
    return *from;
  const kiv::EnvValue murl = kiv::read_env("MURL");
  return murl.present() ? murl.text : std::string();
}

CLI::Option* add_keep_days(CLI::App& command, int& keep_days) {
  return command
      .add_option("--keep-days", keep_days,
                  "Delete delivered messages older than N days when reading (default 7)")
      ->option_text("N")
      ->check(whole_number(0, 36500, "N"));
}

// Flushes after each line, so a reader on a pipe gets it at once and a failed write shows up here
// as a nonzero error code.
int ConsoleLineWriter::write_message(std::string_view line) {
  console_.out << line;
  return console_.out.flush() ? 0 : console_.out.error();
}

void ConsoleLineWriter::write_notice(std::string_view text) {
  // The agent has already escaped what others chose (ids, bodies); the
  // rest is its own text.
  console_.err << "murl: " << text << '\n';
  console_.err.flush();
}

void ConsoleLineWriter::write_announcement(std::string_view text) {
  console_.err << text << '\n';
  console_.err.flush();
}

int agent_run_status(Console& console, const kiv::MessageSink& sink,
                     const std::optional<kiv::AgentError>& error) {
  if (sink.output_error() != 0) {
    // The failure is the console's own stream's (the sink writes through
    // it), so finish_console reports it once, as for every command: quietly
    // when the reader went away.
    return kFailure;
  }
  // Reached only when output worked, so a failed stream takes precedence over the agent's own
  // error.
  if (error) {
    report(console, error->message);
    return kFailure;
  }
  return kSuccess;
}

}  // namespace murl_cli
