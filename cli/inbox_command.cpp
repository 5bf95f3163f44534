// murl inbox [--json] [--peek] [--max-bytes N] [--keep-days N] [--wait SECONDS] [--count N] [ID]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "agent/frame_server.h"
#include "agent/inbox.h"
#include "agent/inbox_wait.h"
#include "cli/agent_options.h"
#include "cli/command.h"
#include "cli/option_checks.h"

namespace murl_cli {
namespace {

// Prints the messages queued for one agent, and with --wait gives an empty inbox a second chance.
// register_inbox binds the options to a shared InboxArgs, and its callback only stores a function
// in commands.chosen; the reading happens when that function is called with a Console. run_inbox
// reads once, and if that read succeeds but prints nothing, it waits until a message comes or the
// deadline passes, then reads again through the same sink.
struct InboxArgs {
  std::optional<std::string> id;
  bool json = false;
  bool peek = false;
  std::uint32_t max_bytes = kiv::kDefaultMaxBytes;
  std::optional<double> wait_seconds;
  std::size_t count = SIZE_MAX;
  int keep_days = kiv::kDefaultKeepDays;
};

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

int run_inbox(Console& console, const InboxArgs& args) {
  const auto id = resolve_agent_id(console, "inbox", args.id);
  if (!id)
    return id.error();
  // The sink writes through its own line writer, so text already buffered in console.out has to go
  // out first to keep its place.
  console.out.flush();
  ConsoleLineWriter writer(console);
  kiv::MessageSink sink(writer, args.json ? kiv::OutputForm::Json : kiv::OutputForm::Human);
  const kiv::Home home = kiv::Home::from_process_environment();
  const auto mode = args.peek ? kiv::DrainMode::Peek : kiv::DrainMode::Consume;
  // Fixed before the first read, so the time that read takes counts against the wait. Without
  // --wait the value is not used.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(args.wait_seconds.value_or(0)));
  auto read = kiv::read_inbox(home, *id, mode, args.max_bytes, sink, args.keep_days, args.count);
  // Tests whether --wait was given, not its value: --wait 0 enters here too, and an empty inbox
  // then ends as a timeout. A failed read skips the wait and is reported at the end.
  if (read && read->printed == 0 && args.wait_seconds) {
    // The first read showed that the perch is there.
    const auto came = kiv::wait_for_message(*home.perch(*id), args.max_bytes, deadline);
    // Two layers: the outer one is a failure to look, the inner false means the deadline passed.
    if (!came) {
      report(console, "cannot read the spool of " + *id + ": " + came.error().to_string());
      return kFailure;
    }
    if (!*came) {
      // Nothing came: a script polling for mail reads the status alone,
      // and only a --json run gets a line, its error object.
      console.error_kind = "timeout";
      console.last_report = "no message came within " + seconds_text(*args.wait_seconds);
      return kFailure;
    }
    // Replaces the first result, so an error in this read is the one reported. There is no further
    // wait if it prints nothing.
    read = kiv::read_inbox(home, *id, mode, args.max_bytes, sink, args.keep_days, args.count);
  }
  return agent_run_status(console, sink, read ? std::nullopt : std::optional(read.error()));
}

}  // namespace

void register_inbox(CLI::App& app, CommandSet& commands) {
  // CLI11 writes into these fields during parsing, after this function has returned; the copies
  // held by the lambdas keep them alive.
  auto args = std::make_shared<InboxArgs>();
  CLI::App* inbox = add_command(app, commands, "inbox",
                                "Print the messages queued for agent ID and mark them delivered",
                                "murl inbox --peek alice");
  inbox->add_flag("--json", args->json, "Print each message as one line of JSON");
  inbox->add_flag("--peek", args->peek, "Print the messages without marking them delivered");
  add_max_bytes(*inbox, args->max_bytes);
  add_keep_days(*inbox, args->keep_days);
  inbox
      ->add_option("--wait", args->wait_seconds,
                   "With nothing queued, wait up to SECONDS for a message; none: status 1")
      ->option_text("SECONDS")
      ->check(seconds(1e6));
  inbox->add_option("--count", args->count, "Print at most N messages")
      ->option_text("N")
      ->check(whole_number(1, 1000000000, "N"));
  add_agent_id(*inbox, args->id, "The agent whose messages to print");
  inbox->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_inbox(console, *args); };
  });
}

}  // namespace murl_cli
