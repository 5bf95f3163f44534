// What `murl listen` and `murl inbox` share on the command line: the agent
// id, checked by the perch rule so that a refused id is a usage error; the
// byte limit of one message; the writer through which the agent side
// prints; and how the end of a run that printed through a MessageSink
// becomes the exit status.
//
// Thread safety: main thread only.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_error.h"
#include "agent/line_writer.h"
#include "agent/message_sink.h"
#include "cli/console.h"

namespace murl_cli {

// The positional ID, checked by the id rule when given; when it is not,
// resolve_agent_id takes MURL's.
CLI::Option* add_agent_id(CLI::App& command, std::optional<std::string>& id,
                          const std::string& description);

// The agent the command acts as: `given` when the command line named one,
// else the value of MURL. Neither, or a MURL that is not a valid id, is a
// usage error (reported, and kUsage returned) naming the variable.
std::expected<std::string, int> resolve_agent_id(Console& console, std::string_view command,
                                                 const std::optional<std::string>& given);

// The sender of send and ring: --from when given (empty: anonymous), else
// MURL when set, else anonymous.
std::string default_sender(const std::optional<std::string>& from);

// --max-bytes N: 1 to 4294967295.
CLI::Option* add_max_bytes(CLI::App& command, std::uint32_t& max_bytes);

// --keep-days N: how long delivered messages stay in the spool, 0 to
// 36500 days.
CLI::Option* add_keep_days(CLI::App& command, int& keep_days);

// The agent side's lines through murl's console: messages on standard
// output, flushed one by one; notices on standard error after "murl: ";
// announcements as they are. The agent's sink serialises the calls.
class ConsoleLineWriter final : public kiv::LineWriter {
 public:
  explicit ConsoleLineWriter(Console& console) : console_(console) {}

  int write_message(std::string_view line) override;
  void write_notice(std::string_view text) override;
  void write_announcement(std::string_view text) override;

 private:
  Console& console_;
};

// kSuccess when the run succeeded; kFailure when the output failed (which
// finish_console then reports, quietly when the reader went away), or
// after "murl: <why>" for the run's `error`.
int agent_run_status(Console& console, const kiv::MessageSink& sink,
                     const std::optional<kiv::AgentError>& error);

}  // namespace murl_cli
