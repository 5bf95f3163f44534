#include "agent/received_message.h"

#include <nlohmann/json.hpp>

#include "base/visible_text.h"

namespace kiv {
namespace {

nlohmann::ordered_json optional_number(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string message_line(const ReceivedMessage& message, OutputForm form) {
  if (form == OutputForm::Human) {
    // Sender and body come from other processes; escaping keeps a message
    // on its one line and away from the terminal's control sequences.
    const std::string from =
        message.from.empty() ? std::string("(anonymous)") : visible_text(message.from);
    return from + ": " + visible_text(message.body) + "\n";
  }
  nlohmann::ordered_json line;
  line["from"] = message.from;
  line["body"] = message.body;
  line["via"] = message.via == Via::Direct ? "direct" : "spool";
  line["spool_id"] = optional_number(message.spool_id);
  line["queued_at"] = optional_number(message.queued_at);
  line["received_at"] = message.received_at;
  // Strict: text that is not UTF-8 would throw here, which the checks at
  // every source rule out.
  return line.dump() + "\n";
}

}  // namespace kiv
