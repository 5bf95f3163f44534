// murl listen [--json] [--address ADDR] [--max-bytes N] [--keep-days N] [--parent PID] [ID]
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "agent/listener.h"
#include "cli/agent_options.h"
#include "cli/command.h"
#include "os/stop_signal.h"

namespace murl_cli {
namespace {

// Receives messages as one agent and prints them until the listener ends. register_listen has the
// parser check the option values, which run_listen relies on when it turns them into
// kiv::ListenOptions. run_listen then settles the agent id, installs the stop handlers, flushes
// pending output and hands control to kiv::run_listener, whose result becomes the exit status.
struct ListenArgs {
  std::optional<std::string> id;
  bool json = false;
  std::string address;
  std::uint32_t max_bytes = kiv::kDefaultMaxBytes;
  std::optional<std::uint32_t> parent_pid;
  int keep_days = kiv::kDefaultKeepDays;
};

int run_listen(Console& console, const ListenArgs& args) {
  const auto id = resolve_agent_id(console, "listen", args.id);
  // The error is already an exit status, so it is passed on as it is, before any handler is
  // installed.
  if (!id)
    return id.error();
  // Comes before run_listener, so the handlers are in place for the whole time it runs.
  kiv::install_stop_handlers();
  kiv::ListenOptions options;
  // An empty address means that --address was not given, and the default in ListenOptions stays.
  if (!args.address.empty())
    options.address = *kiv::parse_socket_address(args.address);  // checked by the parser
  options.limits.max_bytes = args.max_bytes;
  options.parent_pid = args.parent_pid;
  options.keep_days = args.keep_days;
  // Whatever murl has buffered goes first; the sink writes and flushes each
  // line itself.
  console.out.flush();
  // Declared before the sink that is built on it, so it is destroyed after the sink.
  ConsoleLineWriter writer(console);
  kiv::MessageSink sink(writer, args.json ? kiv::OutputForm::Json : kiv::OutputForm::Human);
  const auto listened =
      kiv::run_listener(kiv::Home::from_process_environment(), *id, options, sink);
  return agent_run_status(console, sink, listened ? std::nullopt : std::optional(listened.error()));
}

}  // namespace

void register_listen(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<ListenArgs>();
  CLI::App* listen =
      add_command(app, commands, "listen",
                  "Receive messages as agent ID and print them, until Ctrl-C", "murl listen alice");
  listen->add_flag("--json", args->json, "Print each message as one line of JSON");
  listen
      ->add_option("--address", args->address,
                   "Listen on this numeric address and port, e.g. [::1]:7000 "
                   "(default 127.0.0.1 and a free port)")
      ->option_text("ADDR")
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string tells CLI11 that the value is accepted. Accepting just what
            // parse_socket_address can parse is what lets run_listen dereference its result
            // unchecked; loosen this and that line breaks.
            return kiv::parse_socket_address(text) ? std::string()
                                                   : "not a numeric address and port: " + text;
          },
          ""));
  add_max_bytes(*listen, args->max_bytes);
  add_keep_days(*listen, args->keep_days);
  // The upper bound is the largest value parent_pid can hold, and 0 is refused. Without the option
  // the field stays empty.
  listen
      ->add_option("--parent", args->parent_pid,
                   "Count the agent as online while process PID lives, too (for a wrapper "
                   "beside an agent session)")
      ->option_text("PID")
      ->check(whole_number(1, 0xFFFFFFFF, "PID"));
  add_agent_id(*listen, args->id, "The agent to receive as");
  listen->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_listen(console, *args); };
  });
}

}  // namespace murl_cli
