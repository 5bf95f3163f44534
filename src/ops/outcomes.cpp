/*
 * Builds a JSON value from an outcome record and prints it through one helper, which turns a
 * failed print into an error string. Enum values go out as the words to_string gives them, so
 * changing a word changes the output format. The converters copy what a record holds and do not
 * check that its fields agree with each other.
 */
#include "ops/outcomes.h"

#include <nlohmann/json.hpp>

namespace kiv {
namespace {

// ordered_json keeps members in the order they are added, which is the
// declared order of the record's fields.
using Json = nlohmann::ordered_json;

Json perch_json(const PerchInfo& p) {
  return Json{{"id", p.id},
              {"pending", p.pending},
              {"state", p.state},
              {"online", p.online},
              {"is_live", p.is_live}};
}

Json perch_list_json(const std::vector<PerchInfo>& perches) {
  // Starts as an explicit array so that no perches print as [], where a default-made value would
  // print as null.
  Json list = Json::array();
  for (const auto& p : perches)
    list.push_back(perch_json(p));
  return list;
}

// Only the print is inside the try: strict mode throws on text that is not UTF-8, and the handler
// makes that the error result.
std::expected<std::string, std::string> compact(const Json& json) {
  try {
    // Compact form: no indentation; strict UTF-8 so bad text is an error,
    // never silently altered.
    return json.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    // Copied into a string because the text of what() ends with the exception.
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

// The views returned here and by the overloads below point at string literals, so they stay valid
// for the whole run.
std::string_view to_string(SendStatus status) {
  switch (status) {
    case SendStatus::Sent:
      return "sent";
    case SendStatus::Queued:
      return "queued";
    case SendStatus::NoPerch:
      return "no_perch";
    case SendStatus::EmptyMessage:
      return "empty_message";
  }
  return "unknown";
}

std::string_view to_string(RingStatus status) {
  switch (status) {
    case RingStatus::SentAndReplied:
      return "sent_and_replied";
    case RingStatus::Queued:
      return "queued";
    case RingStatus::NoPerch:
      return "no_perch";
    case RingStatus::EmptyMessage:
      return "empty_message";
  }
  return "unknown";
}

std::string_view to_string(StopMode mode) {
  switch (mode) {
    case StopMode::Single:
      return "single";
    case StopMode::All:
      return "all";
  }
  return "unknown";
}

std::string_view to_string(CheckStatus status) {
  switch (status) {
    case CheckStatus::Pass:
      return "pass";
    case CheckStatus::Warn:
      return "warn";
    case CheckStatus::Fail:
      return "fail";
  }
  return "unknown";
}

std::expected<std::string, std::string> to_json(const SendOutcome& o) {
  return compact(Json{{"target", o.target}, {"status", to_string(o.status)}, {"queued", o.queued}});
}

std::expected<std::string, std::string> to_json(const RingOutcome& o) {
  // No reply prints as null, while a reply that is present but empty prints as "", so a reader can
  // tell them apart.
  Json reply = o.reply ? Json(*o.reply) : Json(nullptr);
  return compact(Json{{"target", o.target}, {"status", to_string(o.status)}, {"reply", reply}});
}

std::expected<std::string, std::string> to_json(const WhoamiOutcome& o) {
  return compact(Json{{"murl_id", o.murl_id}, {"is_live", o.is_live}});
}

std::expected<std::string, std::string> to_json(const ListOutcome& o) {
  return compact(
      Json{{"online", perch_list_json(o.online)}, {"offline", perch_list_json(o.offline)}});
}

std::expected<std::string, std::string> to_json(const StopOutcome& o) {
  // An explicit array again: a stop that ended nothing prints "stopped":[].
  Json stopped = Json::array();
  for (const auto& id : o.stopped)
    stopped.push_back(id);
  return compact(Json{{"stopped", stopped}, {"mode", to_string(o.mode)}});
}

std::expected<std::string, std::string> to_json(const DoctorOutcome& o) {
  Json checks = Json::array();
  for (const auto& c : o.checks) {
    checks.push_back(Json{{"name", c.name}, {"status", to_string(c.status)}, {"detail", c.detail}});
  }
  // The counts are taken from the record, not recounted from the checks, so whoever fills the
  // record must keep them in step.
  return compact(Json{{"checks", checks},
                      {"pass_count", o.pass_count},
                      {"warn_count", o.warn_count},
                      {"fail_count", o.fail_count}});
}

}  // namespace kiv
