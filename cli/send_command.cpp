// murl send [--from ID] [--to ID]... [--all] [--verbatim] [--json] [TARGET] [MESSAGE...]
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/visible_text.h"
#include "cli/agent_options.h"
#include "cli/command.h"
#include "cli/send_support.h"
#include "ops/list.h"
#include "ops/send.h"
#include "ops/sender_perch.h"

namespace murl_cli {
namespace {

// Sends one message to one or more agents and reports what became of it for each. run_send rejects
// contradictory options, lets targets_of work out both the targets and the words, fetches the body
// once, and then calls send_one for each target. The order matters: targets_of fills the words
// that message_body needs, and message_body may consume standard input, so it cannot be repeated
// per target. The exit status is success as soon as one target was reached.
struct SendArgs {
  std::optional<std::string> target;
  std::optional<std::string> from;
  std::vector<std::string> to;
  std::vector<std::string> words;
  bool all = false;
  bool verbatim = false;
  bool json = false;
};

// Why a message for a target that was online went to its spool instead, in
// neutral words: the listener may be busy, restarting or gone.
std::string why_queued(const kiv::SendReport& report) {
  const std::string target = kiv::visible_text(report.outcome.target);
  // Without a direct attempt there is no result to explain, so the general wording is used.
  if (!report.attempt)
    return target + "'s listener did not answer";
  switch (report.attempt->result) {
    case kiv::DirectResult::NoAddress:
      return target + " has no registered listener";
    case kiv::DirectResult::Unsendable:
      return "the message cannot go to " + target + "'s listener directly";
    // Three answers have their own wording; any other breaks out to the general line at the end.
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

// With --to or --all every word is the message; otherwise the first names
// the target.
std::vector<std::string> targets_of(const SendArgs& args, const kiv::Home& home,
                                    const std::string& from, std::vector<std::string>& words) {
  words = args.words;
  // Dereferencing target relies on run_send having refused a command line with no TARGET, --to or
  // --all.
  if (args.to.empty() && !args.all)
    return {*args.target};
  // The parser puts the first free word into target even when --to names the agent. For "--to bob
  // build is green" it holds "build" and words holds "is green"; putting it back in front restores
  // the message.
  if (args.target)
    words.insert(words.begin(), *args.target);
  if (!args.all)
    return args.to;
  std::vector<std::string> targets;
  for (const auto& perch : kiv::list_result(home, true, false, false).online) {
    // Leaves the sender out, so --all does not send the message back to it. If it was the only one
    // online, the list stays empty.
    if (perch.id != from)
      targets.push_back(perch.id);
  }
  return targets;
}

// One target's line (or JSON line); true when the message went somewhere.
bool send_one(Console& console, const SendArgs& args, const kiv::Home& home,
              const std::string& target, const std::string& from, const std::string& body) {
  auto sent = kiv::send_message(home, target, from, body, {},
                                args.verbatim ? kiv::BodyText::Verbatim : kiv::BodyText::Trimmed);
  // Returns false rather than ending the run, so the remaining targets still get their turn.
  if (!sent) {
    report_op_error(console, sent.error());
    return false;
  }
  const kiv::SendOutcome& outcome = sent->outcome;
  const bool went_somewhere =
      outcome.status == kiv::SendStatus::Sent || outcome.status == kiv::SendStatus::Queued;
  // Printed for a failed outcome as well; the reason is then also reported below.
  if (args.json) {
    print_json(console, outcome);
  } else if (went_somewhere) {
    // A message meant for a listener that ended up in the spool reads, for example, "sent alice
    // (queued: alice's listener was busy)".
    console.out << kiv::to_string(outcome.status) << ' ' << kiv::visible_text(outcome.target);
    // "sent" promises a listener; when the message waits in the spool
    // instead, the line says so.
    if (outcome.status == kiv::SendStatus::Sent && sent->route == kiv::SendRoute::Spool)
      console.out << " (queued: " << why_queued(*sent) << ')';
    console.out << '\n';
  }
  if (!went_somewhere)
    report(console, why_not_sent(outcome, home));
  return went_somewhere;
}

int run_send(Console& console, const SendArgs& args) {
  // Both usage checks come before standard input is read, so a wrong command line costs nobody a
  // typed message.
  if (!args.target && args.to.empty() && !args.all)
    return usage_error(console, "send", "send needs a TARGET, --to ID or --all");
  // targets_of would ignore the --to ids when --all is set, so the combination is refused here.
  if (args.all && !args.to.empty())
    return usage_error(console, "send", "--all sends to every online agent: leave out --to");
  const kiv::Home home = kiv::Home::from_process_environment();
  const std::string from = default_sender(args.from);
  std::vector<std::string> words;
  const auto targets = targets_of(args, home, from, words);
  // Can only happen with --all: the other forms give at least one target.
  if (targets.empty()) {
    report(console, "no other agent is online");
    return kFailure;
  }
  const auto body = message_body(console, words, home, targets);
  // Leaves before the sender's perch is ensured, so a message that could not be obtained does not
  // create one.
  if (!body)
    return body.error();
  // An answer to a sender that does not listen then waits in its spool.
  kiv::ensure_sender_perch(home, from);
  bool reached_one = false;
  // send_one stands on the left of ||, so it runs for every target; the other way round, the first
  // success would skip the rest.
  for (const auto& target : targets)
    reached_one = send_one(console, args, home, target, from, *body) || reached_one;
  return reached_one ? kSuccess : kFailure;
}

}  // namespace

void register_send(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<SendArgs>();
  CLI::App* send =
      add_command(app, commands, "send",
                  "Send a message to an agent: directly when it listens, else into its spool",
                  "murl send --from me alice \"build is green\"");
  send->add_option("--from", args->from, "Sender agent id (default: $MURL; '' for none)")
      ->option_text("ID");
  // Without allow_extra_args(false) a vector option takes all the words that follow it: "--to bob
  // build is green" would name four agents.
  send->add_option("--to", args->to, "Send to this agent; may be repeated")
      ->option_text("ID")
      ->allow_extra_args(false);
  send->add_flag("--all", args->all, "Send to every online agent but the sender");
  send->add_flag("--verbatim", args->verbatim, kVerbatimHelp);
  send->add_flag("--json", args->json, "Print each outcome as one line of JSON");
  // Not marked as required, since --to and --all do without it; run_send checks that one of the
  // three is there.
  send->add_option("TARGET", args->target, "The agent to send to (without --to or --all)")
      ->option_text(" ");
  send->add_option("MESSAGE", args->words,
                   "The message, its words joined by spaces; none, or '-': standard input")
      ->option_text(" ");
  send->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_send(console, *args); };
  });
}

}  // namespace murl_cli
