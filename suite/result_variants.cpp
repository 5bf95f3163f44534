// The result_variants suite: thirteen named cases against the core of the
// messaging tool, run by the case harness.
//
// Six cases build outcome records by hand and check their compact JSON text.
// Seven call send, list, stop and doctor against the kiv home that the
// environment names (KIV_HOME, else the platform default) and check the
// variant of the outcome that comes back.
#include <array>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>

#include "harness/check.h"
#include "harness/main.h"
#include "home/home.h"
#include "ops/doctor.h"
#include "ops/list.h"
#include "ops/outcomes.h"
#include "ops/send.h"
#include "ops/stop.h"
#include "os/file_io.h"

namespace {

using harness::check;
using harness::check_eq;
using harness::fail;
using harness::unwrap;

// Checks that `json` holds `fragment`, failing with the condition as the case
// writes it: json.contains("<fragment with its quotes escaped>").
void check_contains(const std::string& json, std::string_view fragment,
                    std::source_location where = std::source_location::current()) {
  std::string literal;
  for (char c : fragment) {
    if (c == '"')
      literal += '\\';
    literal += c;
  }
  check(json.find(fragment) != std::string::npos, "json.contains(\"" + literal + "\")", where);
}

// ---- JSON cases ----

void test_send_outcome_serializes() {
  kiv::SendOutcome outcome{.target = "test", .status = kiv::SendStatus::NoPerch, .queued = false};
  std::string json = unwrap(kiv::to_json(outcome));
  check_contains(json, R"("target":"test")");
  check_contains(json, R"("status":"no_perch")");
  check_contains(json, R"("queued":false)");
}

void test_ring_outcome_serializes() {
  kiv::RingOutcome outcome{
      .target = "target", .status = kiv::RingStatus::Queued, .reply = std::nullopt};
  std::string json = unwrap(kiv::to_json(outcome));
  check_contains(json, R"("status":"queued")");
  check_contains(json, R"("reply":null)");
}

void test_whoami_outcome_serializes() {
  kiv::WhoamiOutcome outcome{.murl_id = "test-agent", .is_live = true};
  std::string json = unwrap(kiv::to_json(outcome));
  check_contains(json, R"("murl_id":"test-agent")");
  check_contains(json, R"("is_live":true)");
}

void test_list_outcome_serializes() {
  kiv::ListOutcome outcome{
      .online =
          {{.id = "agent1", .pending = 3, .state = "listener", .online = true, .is_live = false}},
      .offline = {}};
  std::string json = unwrap(kiv::to_json(outcome));
  check_contains(json, R"("id":"agent1")");
  check_contains(json, R"("pending":3)");
}

void test_stop_outcome_serializes() {
  kiv::StopOutcome outcome{.stopped = {"agent1"}, .mode = kiv::StopMode::Single};
  std::string json = unwrap(kiv::to_json(outcome));
  check_contains(json, R"("stopped":["agent1"])");
  check_contains(json, R"("mode":"single")");
}

void test_doctor_outcome_serializes() {
  kiv::DoctorOutcome outcome{
      .checks = {{.name = "test-check", .status = kiv::CheckStatus::Pass, .detail = "all good"}},
      .pass_count = 1,
      .warn_count = 0,
      .fail_count = 0};
  std::string json = unwrap(kiv::to_json(outcome));
  check_contains(json, R"("name":"test-check")");
  check_contains(json, R"("pass_count":1)");
}

// ---- Operation cases ----

void test_send_result_no_perch() {
  auto outcome = unwrap(kiv::send_result("nonexistent-test-perch-xyz", "test-from", "hello"));
  check(outcome.status == kiv::SendStatus::NoPerch,
        "matches!(outcome.status, SendStatus::NoPerch)");
  check(!outcome.queued, "!outcome.queued");
}

void test_send_result_empty_body() {
  auto perch_or_error = kiv::Home::from_process_environment().perch("test-empty-body-perch");
  if (!perch_or_error) {
    unwrap(std::expected<void, std::string>(std::unexpect, perch_or_error.error().message()));
  }
  const std::filesystem::path perch = perch_or_error->dir();
  std::error_code ignored;
  (void)kiv::create_private_directories(perch);
  auto result = kiv::send_result("test-empty-body-perch", "test-from", "   ");
  std::filesystem::remove_all(perch, ignored);
  auto outcome = unwrap(std::move(result));
  check(outcome.status == kiv::SendStatus::EmptyMessage,
        "matches!(outcome.status, SendStatus::EmptyMessage)");
}

void test_list_result_returns_outcome() {
  auto outcome = kiv::list_result(false, false, false);
  [[maybe_unused]] auto counts = outcome.online.size() + outcome.offline.size();
}

void test_list_result_online_only() {
  auto outcome = kiv::list_result(true, false, false);
  for (const auto& info : outcome.online) {
    check(info.online, "info.online");
  }
  check(outcome.offline.empty(), "outcome.offline.is_empty()");
}

void test_doctor_result_has_checks() {
  auto outcome = kiv::doctor_result(false);
  if (outcome.checks.empty())
    fail("doctor should have at least 1 check");
  std::size_t total = std::size_t{outcome.pass_count} + outcome.warn_count + outcome.fail_count;
  check_eq(total, outcome.checks.size());
}

void test_doctor_result_valid_statuses() {
  auto outcome = kiv::doctor_result(false);
  for (const auto& c : outcome.checks) {
    const std::string status(kiv::to_string(c.status));
    if (status != "pass" && status != "warn" && status != "fail") {
      fail("unexpected status: " + status);
    }
  }
}

void test_stop_result_no_args() {
  auto result = kiv::stop_result(std::nullopt, false);
  check(!result.has_value(), "result.is_err()");
}

// ---- The case table ----

// Every case is described the same way; only its name, source line and body
// differ. The span is that of the name in the suite's source as users know it.
constexpr harness::TestDescAndFn make_case(std::string_view name, unsigned line,
                                           harness::TestFn fn) {
  return {.desc = {.name = name,
                   .ignore = false,
                   .ignore_message = std::nullopt,
                   .source_file = "tests\\result_variants",
                   .start_line = line,
                   .start_col = 4,
                   .end_line = line,
                   .end_col = static_cast<unsigned>(4 + name.size()),
                   .should_panic = harness::ShouldPanic::kNo,
                   .test_type = harness::TestType::kIntegrationTest},
          .fn = fn};
}

// In ascending byte order of names: the harness lists and starts the cases
// in table order, and its help promises alphabetical order.
constexpr std::array kCaseTable = {
    make_case("test_doctor_outcome_serializes", 79, test_doctor_outcome_serializes),
    make_case("test_doctor_result_has_checks", 143, test_doctor_result_has_checks),
    make_case("test_doctor_result_valid_statuses", 153, test_doctor_result_valid_statuses),
    make_case("test_list_outcome_serializes", 49, test_list_outcome_serializes),
    make_case("test_list_result_online_only", 131, test_list_result_online_only),
    make_case("test_list_result_returns_outcome", 122, test_list_result_returns_outcome),
    make_case("test_ring_outcome_serializes", 24, test_ring_outcome_serializes),
    make_case("test_send_outcome_serializes", 10, test_send_outcome_serializes),
    make_case("test_send_result_empty_body", 109, test_send_result_empty_body),
    make_case("test_send_result_no_perch", 99, test_send_result_no_perch),
    make_case("test_stop_outcome_serializes", 67, test_stop_outcome_serializes),
    make_case("test_stop_result_no_args", 165, test_stop_result_no_args),
    make_case("test_whoami_outcome_serializes", 37, test_whoami_outcome_serializes),
};
static_assert(harness::names_ascending(kCaseTable), "the case table must be sorted by name");

}  // namespace

int main(int argc, char** argv) {
  return harness::lang_start(argc, argv, [] { harness::test_main_static(kCaseTable); });
}
