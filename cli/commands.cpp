/*
 * Runs one core operation per function and writes its outcome to standard output. Where the
 * operation can fail, its error text goes to standard error and the function returns 1 before
 * anything is printed. After that mode.json picks one of two forms, a JSON line or text for
 * people, so a run does not mix them. The functions keep no state between calls.
 */
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "ops/doctor.h"
#include "ops/list.h"
#include "ops/outcomes.h"
#include "ops/send.h"
#include "ops/stop.h"

namespace murl_cli {
namespace {

int report_error(std::string_view text) {
  std::cerr << "murl: " << text << '\n';
  return 1;
}

// Writes the JSON line only when the whole text is there, so a consumer never
// sees half a document.
template <typename Outcome>
int print_json(const Outcome& outcome) {
  auto json = kiv::to_json(outcome);
  if (!json)
    return report_error(json.error());
  std::cout << *json << '\n';
  return 0;
}

// The reset at the end confines the colour to the word. A status other than Pass or Warn is shown
// in red.
std::string paint(std::string_view word, kiv::CheckStatus status, bool color) {
  if (!color)
    return std::string(word);
  std::string_view code = status == kiv::CheckStatus::Pass   ? "32"
                          : status == kiv::CheckStatus::Warn ? "33"
                                                             : "31";
  return "\x1b[" + std::string(code) + "m" + std::string(word) + "\x1b[0m";
}

void print_perches(const kiv::ListOutcome& outcome) {
  // Two is the width of the heading "ID", so the columns line up even when both lists are empty.
  std::size_t id_width = 2;
  for (const auto* list : {&outcome.online, &outcome.offline}) {
    for (const auto& p : *list)
      id_width = std::max(id_width, p.id.size());
  }
  auto row = [&](std::string_view id, std::string_view state, std::string_view pending,
                 std::string_view online, std::string_view live) {
    std::string line(id);
    // resize pads a short line and cuts a long one, which fixes where each column starts: with a
    // longest id of 5 characters, STATE is at offset 7, PENDING at 17, ONLINE at 26 and LIVE at
    // 34. A state longer than 10 characters loses its end.
    line.resize(id_width + 2, ' ');
    line += state;
    line.resize(id_width + 2 + 10, ' ');
    line += pending;
    line.resize(id_width + 2 + 10 + 9, ' ');
    line += online;
    line.resize(id_width + 2 + 10 + 9 + 8, ' ');
    line += live;
    std::cout << line << '\n';
  };
  row("ID", "STATE", "PENDING", "ONLINE", "LIVE");
  for (const auto* list : {&outcome.online, &outcome.offline}) {
    for (const auto& p : *list) {
      row(p.id, p.state, std::to_string(p.pending), p.online ? "yes" : "no",
          p.is_live ? "yes" : "no");
    }
  }
}

}  // namespace

int run_send(const std::string& target, const std::string& from, const std::string& body,
             OutputMode mode) {
  auto outcome = kiv::send_result(target, from, body);
  if (!outcome)
    return report_error(outcome.error().message);
  if (mode.json)
    return print_json(*outcome);
  // The exit status is 0 whatever outcome->status says; only an error from the core gives 1.
  std::cout << kiv::to_string(outcome->status) << ' ' << outcome->target << '\n';
  return 0;
}

int run_list(bool online_only, bool live_only, bool include_tessels, OutputMode mode) {
  auto outcome = kiv::list_result(online_only, live_only, include_tessels);
  if (mode.json)
    return print_json(outcome);
  print_perches(outcome);
  return 0;
}

int run_stop(const std::optional<std::string>& id, bool all, OutputMode mode) {
  auto outcome = kiv::stop_result(id, all);
  if (!outcome)
    return report_error(outcome.error().message);
  if (mode.json)
    return print_json(*outcome);
  // An empty list prints nothing and still counts as success.
  for (const auto& stopped : outcome->stopped)
    std::cout << "stopped " << stopped << '\n';
  return 0;
}

int run_doctor(bool fix, OutputMode mode) {
  auto outcome = kiv::doctor_result(fix);
  const int status = outcome.fail_count > 0 ? 1 : 0;
  if (mode.json) {
    int printed = print_json(outcome);
    // A failed print wins; otherwise a failed check still gives 1, as it does in text mode.
    return printed != 0 ? printed : status;
  }
  for (const auto& check : outcome.checks) {
    std::string word(kiv::to_string(check.status));
    // Padded before painting, because the escape bytes would count towards the length.
    word.resize(4, ' ');
    std::cout << paint(word, check.status, mode.color) << "  " << check.name << ": " << check.detail
              << '\n';
  }
  std::cout << outcome.pass_count << " pass, " << outcome.warn_count << " warn, "
            << outcome.fail_count << " fail\n";
  return status;
}

}  // namespace murl_cli
