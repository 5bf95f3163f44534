// murl send [--from ID] [--json] TARGET [MESSAGE...]
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// Why a message for a target that was online went to its spool instead, in
// neutral words: the listener may be busy, restarting or gone.
std::string why_queued(const kiv::SendReport& report) {
  const std::string target = kiv::visible_text(report.outcome.target);
  if (!report.attempt)
    return target + "'s listener did not answer";
  switch (report.attempt->result) {
    case kiv::DirectResult::NoAddress:
      return target + " has no registered listener";
    case kiv::DirectResult::Unsendable:
      return "the message cannot go to " + target + "'s listener directly";
    case kiv::DirectResult::Refused:
      if (report.attempt->answer == kiv::AckAnswer::Busy)
        return target + "'s listener was busy";
      if (report.attempt->answer == kiv::AckAnswer::NotMine)
        return "the listener at " + target + "'s address is another agent's";
      if (report.attempt->answer == kiv::AckAnswer::TooLarge)
        return target + "'s listener refused its size";
      break;
    default:
      break;
  }
  return target + "'s listener did not answer";
}

// An error with --json: one object on standard output, so a program that
// reads it always gets a document; the words go to standard error as ever.
int report_error(Console& console, const kiv::OpError& error, bool json) {
  if (json) {
    const nlohmann::ordered_json object = {{"error", std::string(kiv::to_string(error.kind))},
                                           {"message", error.message}};
    console.out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  report(console, error.message);
  return kFailure;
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
  auto sent = kiv::send_message(home, args.target, args.from, body);
  if (!sent)
    return report_error(console, sent.error(), args.json);
  const kiv::SendOutcome& outcome = sent->outcome;
  const bool went_somewhere =
      outcome.status == kiv::SendStatus::Sent || outcome.status == kiv::SendStatus::Queued;
  int status = kSuccess;
  if (args.json) {
    status = print_json(console, outcome);
  } else if (went_somewhere) {
    console.out << kiv::to_string(outcome.status) << ' ' << kiv::visible_text(outcome.target);
    // "sent" promises a listener; when the message waits in the spool
    // instead, the line says so.
    if (outcome.status == kiv::SendStatus::Sent && sent->route == kiv::SendRoute::Spool)
      console.out << " (queued: " << why_queued(*sent) << ')';
    console.out << '\n';
  }
  if (!went_somewhere) {
    report(console, why_not_sent(outcome, home));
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
