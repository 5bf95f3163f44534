/*
 * Checks that whoami_result echoes the id and calls it live only when its record says so, and that
 * asking creates nothing on disk.
 */
#include "ops/whoami.h"

#include <gtest/gtest.h>

#include "support/ops_fixture.h"

namespace kiv {
namespace {

using test_support::info_record;
using test_support::make_perch;

TEST(Whoami, IsLiveOnlyForARecordWhoseStateIsLive) {
  test_support::TempHome home;
  make_perch(home.murlery(), "lively", false, info_record("live", "\"text\""));
  // Has the ready marker and still is not live, while lively lacks it: the state alone decides.
  make_perch(home.murlery(), "listening", true, info_record("listener", "\"text\""));
  make_perch(home.murlery(), "garbled", true, "{not json");
  // An unreadable record, a missing perch and a rejected id all give false rather than an error.
  const std::pair<const char*, bool> cases[] = {
      {"lively", true}, {"listening", false}, {"garbled", false}, {"absent", false}, {"..", false},
  };
  for (const auto& [id, live] : cases) {
    SCOPED_TRACE(id);
    const auto outcome = whoami_result(home.kiv_home(), id);
    EXPECT_EQ(outcome.murl_id, id);
    EXPECT_EQ(outcome.is_live, live);
  }
}

TEST(Whoami, CreatesNothing) {
  test_support::TempHome home("not-yet");
  whoami_result(home.kiv_home(), "alice");
  EXPECT_FALSE(std::filesystem::exists(home.kiv_home().root()));
}

}  // namespace
}  // namespace kiv
