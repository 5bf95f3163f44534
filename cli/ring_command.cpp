// murl ring [--from ID] [--timeout SECONDS] [--verbatim] [--json] TARGET [MESSAGE...]
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/received_message.h"
#include "base/visible_text.h"
#include "cli/agent_options.h"
#include "cli/command.h"
#include "cli/option_checks.h"
#include "cli/send_support.h"
#include "ops/ring.h"

namespace murl_cli {
namespace {

// Sends a question to one agent and prints the answer. run_ring first obtains the message body,
// then makes one kiv::ring_result call, and maps the outcome's status to output and an exit
// status. Under --json the outcome goes to standard output for every status, while the
// explanations sent through report are given in both forms.
struct RingArgs {
  std::string target;
  std::optional<std::string> from;
  std::vector<std::string> words;
  double timeout_seconds = 30;
  bool verbatim = false;
  bool json = false;
};

int run_ring(Console& console, const RingArgs& args) {
  const kiv::Home home = kiv::Home::from_process_environment();
  // Read before the ring starts, so time spent typing the question does not use up the timeout.
  // The target is passed along so that it can be checked before the typing.
  const auto body = message_body(console, args.words, home, {args.target});
  if (!body)
    return body.error();
  kiv::RingOptions options;
  // The cast drops fractions of a millisecond: 1.5 seconds becomes 1500 ms, 0.0005 becomes 0.
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(args.timeout_seconds));
  options.text = args.verbatim ? kiv::BodyText::Verbatim : kiv::BodyText::Trimmed;
  auto rung = kiv::ring_result(home, args.target, default_sender(args.from), *body, options);
  if (!rung)
    return report_op_error(console, rung.error());
  const kiv::RingOutcome& outcome = *rung;
  // The status print_json returns is ignored on purpose here: the switch below decides the exit
  // status.
  if (args.json)
    print_json(console, outcome);
  switch (outcome.status) {
    case kiv::RingStatus::SentAndReplied:
      if (!args.json) {
        // The reply is dressed as a received message, so that message_line formats it; it has no
        // spool id or queue time because it did not come out of a spool.
        console.out << kiv::message_line({.from = outcome.target,
                                          .body = *outcome.reply,
                                          .via = kiv::Via::Direct,
                                          .spool_id = std::nullopt,
                                          .queued_at = std::nullopt,
                                          .received_at = 0},
                                         kiv::OutputForm::Human);
      }
      return kSuccess;
    // Counts as success although no answer came: the question is stored, and the report tells the
    // person not to expect a reply now.
    case kiv::RingStatus::Queued:
      if (!args.json)
        console.out << "queued " << kiv::visible_text(outcome.target) << '\n';
      report(console, kiv::visible_text(outcome.target) +
                          " is not online: the question waits in its spool, and no answer is "
                          "awaited");
      return kSuccess;
    case kiv::RingStatus::EmptyMessage:
      report(console, "the message is empty");
      return kFailure;
    // Wrapped in a SendOutcome because why_not_sent takes one, which gives ring and send the same
    // wording.
    case kiv::RingStatus::NoPerch:
      report(console, why_not_sent({outcome.target, kiv::SendStatus::NoPerch, false}, home));
      return kFailure;
  }
  // Reached only by a status without a case above, which then counts as a failure.
  return kFailure;
}

}  // namespace

void register_ring(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<RingArgs>();
  CLI::App* ring =
      add_command(app, commands, "ring", "Ask an agent and wait for its answer, which is printed",
                  "murl ring --from me alice \"is the build green?\"");
  ring->add_option("--from", args->from, "Sender agent id, where the answer comes (default: $MURL)")
      ->option_text("ID");
  ring->add_option("--timeout", args->timeout_seconds,
                   "Wait this long for the answer (default 30); none: status 1")
      ->option_text("SECONDS")
      ->check(seconds(1e6));
  ring->add_flag("--verbatim", args->verbatim, kVerbatimHelp);
  ring->add_flag("--json", args->json, "Print the outcome as one line of JSON");
  // Declared before MESSAGE because CLI11 fills positionals in order: the first word is the target
  // and the rest are the question.
  ring->add_option("TARGET", args->target, "The agent to ask")->required()->option_text(" ");
  ring->add_option("MESSAGE", args->words,
                   "The question, its words joined by spaces; none, or '-': standard input")
      ->option_text(" ");
  ring->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_ring(console, *args); };
  });
}

}  // namespace murl_cli
