// What `murl listen` and `murl inbox` share on the command line: the agent
// id, checked by the perch rule so that a refused id is a usage error; the
// byte limit of one message; and how the end of a run that printed through
// a MessageSink becomes the exit status.
//
// Thread safety: main thread only.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "agent/agent_error.h"
#include "agent/message_sink.h"
#include "cli/console.h"

namespace murl_cli {

// The positional ID, required and checked by the id rule.
CLI::Option* add_agent_id(CLI::App& command, std::string& id, const std::string& description);

// --max-bytes N: 1 to 4294967295.
CLI::Option* add_max_bytes(CLI::App& command, std::uint32_t& max_bytes);

// kSuccess when the run succeeded; kClosedPipe, quietly, when the reader of
// standard output went away; otherwise kFailure after "murl: <why>".
// `error` is the run's error, if it had one.
int agent_run_status(Console& console, const kiv::MessageSink& sink,
                     const std::optional<kiv::AgentError>& error);

}  // namespace murl_cli
