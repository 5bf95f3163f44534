/*
 * Pins the JSON text of the outcome records byte for byte, including field order, the spelling of
 * enum values and null for an absent reply. A table pairs each to_json result with its literal
 * text, and a separate test covers input that has no JSON form.
 */
#include "ops/outcomes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kiv {
namespace {

struct JsonCase {
  const char* name;
  // Computed while the table is built, so a failed conversion is kept here as a value and reported
  // by the loop with its case name.
  std::expected<std::string, std::string> json;
  const char* expected;
};

TEST(OutcomesTest, CompactJsonOfEveryRecord) {
  // 18446744073709551615 is far above 2^53, where a double stops holding every integer exactly, so
  // a detour through floating point would change the digits.
  const std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
  const std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
  const JsonCase cases[] = {
      {"send", to_json(SendOutcome{"test", SendStatus::NoPerch, false}),
       R"({"target":"test","status":"no_perch","queued":false})"},
      {"send sent", to_json(SendOutcome{"a", SendStatus::Sent, false}),
       R"({"target":"a","status":"sent","queued":false})"},
      {"ring without reply", to_json(RingOutcome{"target", RingStatus::Queued, std::nullopt}),
       R"({"target":"target","status":"queued","reply":null})"},
      {"ring with reply", to_json(RingOutcome{"t", RingStatus::SentAndReplied, "ok"}),
       R"({"target":"t","status":"sent_and_replied","reply":"ok"})"},
      {"whoami", to_json(WhoamiOutcome{"test-agent", true}),
       R"({"murl_id":"test-agent","is_live":true})"},
      {"list", to_json(ListOutcome{{{"agent1", 3, "listener", true, false}}, {}}),
       R"({"online":[{"id":"agent1","pending":3,"state":"listener","online":true,"is_live":false}],"offline":[]})"},
      {"empty list", to_json(ListOutcome{}), R"({"online":[],"offline":[]})"},
      {"largest pending", to_json(ListOutcome{{}, {{"x", u64_max, "unknown", false, false}}}),
       R"({"online":[],"offline":[{"id":"x","pending":18446744073709551615,"state":"unknown","online":false,"is_live":false}]})"},
      {"stop", to_json(StopOutcome{{"agent1"}, StopMode::Single}),
       R"({"stopped":["agent1"],"mode":"single"})"},
      {"stop all of none", to_json(StopOutcome{{}, StopMode::All}),
       R"({"stopped":[],"mode":"all"})"},
      {"doctor", to_json(DoctorOutcome{{{"test-check", CheckStatus::Pass, "all good"}}, 1, 0, 0}),
       R"({"checks":[{"name":"test-check","status":"pass","detail":"all good"}],"pass_count":1,"warn_count":0,"fail_count":0})"},
      {"doctor without checks", to_json(DoctorOutcome{{}, 0, 0, 0}),
       R"({"checks":[],"pass_count":0,"warn_count":0,"fail_count":0})"},
      {"largest counts", to_json(DoctorOutcome{{}, u32_max, u32_max, u32_max}),
       R"({"checks":[],"pass_count":4294967295,"warn_count":4294967295,"fail_count":4294967295})"},
      {"escapes", to_json(WhoamiOutcome{"q\"b\\n\nt\t\x01/\u00e9\x7f\b\f\r\x1f", false}),
       "{\"murl_id\":\"q\\\"b\\\\n\\nt\\t\\u0001/\u00e9\x7f\\b\\f\\r\\u001f\",\"is_live\":false}"},
  };
  for (const auto& c : cases) {
    // Must come before the dereference below; a failure ends the whole test, so later rows are not
    // checked.
    ASSERT_TRUE(c.json.has_value()) << c.name << ": " << c.json.error();
    EXPECT_EQ(*c.json, c.expected) << c.name;
  }
}

TEST(OutcomesTest, InvalidUtf8IsAnErrorValueNotAnException) {
  // 0xFF is not valid in UTF-8. An exception escaping from here would fail the test before the
  // check is reached.
  auto json = to_json(SendOutcome{"bad\xff", SendStatus::Queued, true});
  EXPECT_FALSE(json.has_value());
}

}  // namespace
}  // namespace kiv
