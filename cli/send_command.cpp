// murl send [--from ID] [--json] TARGET [MESSAGE...]
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/visible_text.h"
#include "cli/command.h"
#include "cli/message_input.h"
#include "home/agent_id.h"
#include "ops/send.h"
#include "os/path_text.h"

namespace murl_cli {
namespace {

struct SendArgs {
  std::string target;
  std::string from;
  std::vector<std::string> words;
  bool json = false;
};

std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0)
      text += ' ';
    text += words[i];
  }
  return text;
}

// Why a message went nowhere, for the person who sent it.
std::string why_not_sent(const kiv::SendOutcome& outcome, const kiv::Home& home) {
  if (outcome.status == kiv::SendStatus::EmptyMessage)
    return "the message is empty";
  if (!kiv::is_valid_agent_id(outcome.target))
    return "no agent named " + outcome.target + " (not a valid agent id)";
  return "no agent named " + outcome.target + " (no perch in " +
         kiv::path_to_utf8_lossy(home.murlery_path()) + ")";
}

int run_send(Console& console, const SendArgs& args) {
  std::string body;
  if (args.words.empty() || (args.words.size() == 1 && args.words.front() == "-")) {
    auto typed = read_message(console);
    if (!typed) {
      report(console, "error reading standard input: " + typed.error());
      return kFailure;
    }
    body = std::move(*typed);
  } else {
    body = join_words(args.words);
  }

  const kiv::Home home = kiv::Home::from_process_environment();
  auto outcome = kiv::send_result(home, args.target, args.from, body);
  if (!outcome) {
    report(console, outcome.error().message);
    return kFailure;
  }
  const bool went_somewhere =
      outcome->status == kiv::SendStatus::Sent || outcome->status == kiv::SendStatus::Queued;
  int status = kSuccess;
  if (args.json) {
    status = print_json(console, *outcome);
  } else if (went_somewhere) {
    console.out << kiv::to_string(outcome->status) << ' ' << kiv::visible_text(outcome->target)
                << '\n';
  }
  if (!went_somewhere) {
    report(console, why_not_sent(*outcome, home));
    return kFailure;
  }
  return status;
}

}  // namespace

void register_send(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<SendArgs>();
  CLI::App* send =
      add_command(app, commands, "send",
                  "Send a message to an agent: directly when it listens, else into its spool",
                  "murl send --from me alice \"build is green\"");
  send->add_option("--from", args->from, "Sender agent id (default: none)")->option_text("ID");
  send->add_flag("--json", args->json, "Print the outcome as one line of JSON");
  send->add_option("TARGET", args->target, "The agent to send to")->required()->option_text(" ");
  send->add_option("MESSAGE", args->words,
                   "The message, its words joined by spaces; none, or '-': standard input")
      ->option_text(" ");
  send->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_send(console, *args); };
  });
}

}  // namespace murl_cli
