/*
 * Turns a command's arguments into the text of its message, and a failure into words and an exit
 * status. Words on the command line are returned at once, with no target checked; otherwise the
 * message is read from standard input, after a look at the targets if that is a terminal. One
 * helper words an unknown target both in that early look and in the later explanation.
 */
#include "cli/send_support.h"

#include "cli/exit_status.h"
#include "cli/message_input.h"
#include "home/agent_id.h"
#include "os/file_io.h"
#include "os/path_text.h"
#include "os/terminal.h"

namespace murl_cli {
namespace {

std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0)
      text += ' ';
    text += words[i];
  }
  return text;
}

std::string no_agent(const std::string& target, const kiv::Home& home) {
  if (!kiv::is_valid_agent_id(target))
    return "no agent named " + target + " (not a valid agent id)";
  return "no agent named " + target + " (no perch in " +
         kiv::path_to_utf8_lossy(home.murlery_path()) + ")";
}

}  // namespace

std::expected<std::string, int> message_body(Console& console,
                                             const std::vector<std::string>& words,
                                             const kiv::Home& home,
                                             const std::vector<std::string>& targets) {
  // A "-" beside other words is plain text: {"-", "x"} gives "- x".
  if (!words.empty() && !(words.size() == 1 && words.front() == "-"))
    return join_words(words);
  if (kiv::stdin_is_terminal()) {
    for (const auto& target : targets) {
      const auto perch = kiv::Murlery(home.murlery_path()).perch(target);
      // Both failures lead to no_agent, which tests the id again to choose its wording.
      if (!perch || !kiv::path_exists(perch->dir())) {
        report(console, no_agent(target, home));
        return std::unexpected(kFailure);
      }
    }
  }
  auto typed = read_message(console);
  if (!typed) {
    report(console, "error reading standard input: " + typed.error());
    return std::unexpected(kFailure);
  }
  return std::move(*typed);
}

std::string why_not_sent(const kiv::SendOutcome& outcome, const kiv::Home& home) {
  if (outcome.status == kiv::SendStatus::EmptyMessage)
    return "the message is empty";
  return no_agent(outcome.target, home);
}

// The kind is stored first, so the console already holds it when report runs.
int report_op_error(Console& console, const kiv::OpError& error) {
  console.error_kind = std::string(kiv::to_string(error.kind));
  report(console, error.message);
  return kFailure;
}

}  // namespace murl_cli
