// murl listen [--json] [--address ADDR] [--max-bytes N] [--keep-days N] ID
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

struct ListenArgs {
  std::string id;
  bool json = false;
  std::string address;
  std::uint32_t max_bytes = kiv::kDefaultMaxBytes;
  int keep_days = kiv::kDefaultKeepDays;
};

int run_listen(Console& console, const ListenArgs& args) {
  kiv::install_stop_handlers();
  kiv::ListenOptions options;
  if (!args.address.empty())
    options.address = *kiv::parse_socket_address(args.address);  // checked by the parser
  options.limits.max_bytes = args.max_bytes;
  options.keep_days = args.keep_days;
  // Whatever murl has buffered goes first; the sink writes and flushes each
  // line itself.
  console.out.flush();
  ConsoleLineWriter writer(console);
  kiv::MessageSink sink(writer, args.json ? kiv::OutputForm::Json : kiv::OutputForm::Human);
  const auto listened =
      kiv::run_listener(kiv::Home::from_process_environment(), args.id, options, sink);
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
            return kiv::parse_socket_address(text) ? std::string()
                                                   : "not a numeric address and port: " + text;
          },
          ""));
  add_max_bytes(*listen, args->max_bytes);
  add_keep_days(*listen, args->keep_days);
  add_agent_id(*listen, args->id, "The agent to receive as");
  listen->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_listen(console, *args); };
  });
}

}  // namespace murl_cli
