// murl inbox [--json] [--peek] [--max-bytes N] [--keep-days N] ID
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "agent/frame_server.h"
#include "agent/inbox.h"
#include "cli/agent_options.h"
#include "cli/command.h"

namespace murl_cli {
namespace {

struct InboxArgs {
  std::string id;
  bool json = false;
  bool peek = false;
  std::uint32_t max_bytes = kiv::kDefaultMaxBytes;
  int keep_days = kiv::kDefaultKeepDays;
};

int run_inbox(Console& console, const InboxArgs& args) {
  console.out.flush();
  ConsoleLineWriter writer(console);
  kiv::MessageSink sink(writer, args.json ? kiv::OutputForm::Json : kiv::OutputForm::Human);
  const auto read = kiv::read_inbox(kiv::Home::from_process_environment(), args.id,
                                    args.peek ? kiv::DrainMode::Peek : kiv::DrainMode::Consume,
                                    args.max_bytes, sink, args.keep_days);
  return agent_run_status(console, sink, read ? std::nullopt : std::optional(read.error()));
}

}  // namespace

void register_inbox(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<InboxArgs>();
  CLI::App* inbox = add_command(app, commands, "inbox",
                                "Print the messages queued for agent ID and mark them delivered",
                                "murl inbox --peek alice");
  inbox->add_flag("--json", args->json, "Print each message as one line of JSON");
  inbox->add_flag("--peek", args->peek, "Print the messages without marking them delivered");
  add_max_bytes(*inbox, args->max_bytes);
  add_keep_days(*inbox, args->keep_days);
  add_agent_id(*inbox, args->id, "The agent whose messages to print");
  inbox->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_inbox(console, *args); };
  });
}

}  // namespace murl_cli
