// A kiv home damaged in ways that hold for root too (no permission bits):
// names taken by the wrong kind of file, databases of garbage, links out of
// the home, huge and deeply nested records. Every operation must come back
// with its outcome or its error text, a healthy perch beside the damage must
// keep working, and a send may only report success for a message that was
// really stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ops/doctor.h"
#include "ops/list.h"
#include "ops/send.h"
#include "ops/stop.h"
#include "storage/spool.h"
#include "support/child_process.h"
#include "support/ops_fixture.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::column_texts;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

constexpr std::string_view kAgent = "agent";
constexpr std::string_view kBystander = "bystander";

// What a send to the damaged agent may come back with.
enum class SendExpect { Error, Queued, NoPerch };

struct Fault {
  const char* name;
  // Damages the home; returns the file whose bytes must come through every
  // operation unchanged, if there is one.
  std::function<std::optional<fs::path>(const TempHome&)> damage;
  SendExpect send;
  // The damaged agent's pending count in an unfiltered list; absent when it
  // is not listed (no readable record, or no murlery to list).
  std::optional<std::uint64_t> listed_pending;
  // Whether a healthy perch can stand beside the damage.
  bool murlery_usable = true;
};

std::string offline_record() {
  return test_support::info_record("listener", test_support::dead_pid());
}

fs::path agent_perch(const TempHome& home) {
  return test_support::make_perch(home.murlery(), kAgent, false, offline_record());
}

std::string random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes)
    byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

const std::vector<Fault>& faults() {
  static const std::vector<Fault> table = {
      {"directory named spool.db",
       [](const TempHome& home) -> std::optional<fs::path> {
         fs::create_directories(agent_perch(home) / "spool.db" / "inside");
         return std::nullopt;
       },
       SendExpect::Error, 0},
      {"spool.db of random bytes",
       [](const TempHome& home) -> std::optional<fs::path> {
         const fs::path spool = agent_perch(home) / "spool.db";
         write_file(spool, random_bytes(64 * 1024));
         return spool;
       },
       SendExpect::Error, 0},
      {".registry that is a directory",
       [](const TempHome& home) -> std::optional<fs::path> {
         agent_perch(home);
         fs::create_directories(home.murlery() / ".registry" / "inside");
         return std::nullopt;
       },
       SendExpect::Queued, 1},
      {"file where murlery should be",
       [](const TempHome& home) -> std::optional<fs::path> {
         write_file(home.murlery(), "not a directory");
         return home.murlery();
       },
       SendExpect::NoPerch, std::nullopt, false},
      {"perch that links to a directory outside the home",
       [](const TempHome& home) -> std::optional<fs::path> {
         const fs::path outside = home.root() / "outside";
         write_file(outside / "info.json", offline_record());
         write_file(outside / "keep.txt", "kept");
         fs::create_directories(home.murlery());
         fs::create_directory_symlink(outside, home.murlery() / kAgent);
         return outside / "keep.txt";
       },
       // Nothing is queued through the link.
       SendExpect::NoPerch, 0},
      {"info.json of 10 MB",
       [](const TempHome& home) -> std::optional<fs::path> {
         const fs::path perch = agent_perch(home);
         std::string record = offline_record();
         record.insert(1, R"("padding":")" + std::string(10 * 1024 * 1024, 'x') + R"(",)");
         write_file(perch / "info.json", record);
         return perch / "info.json";
       },
       SendExpect::Queued, std::nullopt},  // past the read limit: no record
      {"info.json nested 100000 levels deep",
       [](const TempHome& home) -> std::optional<fs::path> {
         const fs::path perch = agent_perch(home);
         std::string record = offline_record();
         record.insert(1, R"("deep":)" + nested(100000) + ",");
         write_file(perch / "info.json", record);
         return perch / "info.json";
       },
       SendExpect::Queued, std::nullopt},
      {"info.json that is only 100000 open brackets",
       [](const TempHome& home) -> std::optional<fs::path> {
         const fs::path perch = agent_perch(home);
         write_file(perch / "info.json", std::string(100000, '['));
         return perch / "info.json";
       },
       SendExpect::Queued, std::nullopt},
  };
  return table;
}

std::int64_t rows_with_body(const fs::path& spool, const std::string& body) {
  std::error_code ec;
  if (!fs::is_regular_file(spool, ec))
    return 0;
  try {
    return std::stoll(
        column_texts(spool, "SELECT COUNT(*) FROM messages WHERE body = '" + body + "'").at(0));
  } catch (const std::exception&) {
    return 0;  // not a database: the message is not in it
  }
}

// Sends `body` to `target` and checks that the outcome tells the truth: a
// success that says sent or queued means the row is in the target's spool.
void send_and_check(const TempHome& home, std::string_view target, const std::string& body,
                    SendExpect expect) {
  const fs::path spool = home.murlery() / target / "spool.db";
  const auto outcome = send_result(home.kiv_home(), target, "sender", body);
  switch (expect) {
    case SendExpect::Error:
      EXPECT_FALSE(outcome) << "reported " << to_string(outcome->status);
      break;
    case SendExpect::Queued:
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(to_string(outcome->status), to_string(SendStatus::Queued));
      break;
    case SendExpect::NoPerch:
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(to_string(outcome->status), to_string(SendStatus::NoPerch));
      break;
  }
  const bool stored = rows_with_body(spool, body) == 1;
  EXPECT_EQ(stored, outcome && outcome->status == SendStatus::Queued);
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

class ReliabilityFaults : public testing::TestWithParam<Fault> {};

TEST_P(ReliabilityFaults, EveryOperationAnswersAndTheRestOfTheHomeWorks) {
  TempHome home;
  const Fault& fault = GetParam();
  if (std::string_view(fault.name) == "perch that links to a directory outside the home") {
    KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  }
  const bool murlery_usable = fault.murlery_usable;
  if (murlery_usable)
    test_support::make_perch(home.murlery(), kBystander, false, offline_record());
  const std::optional<fs::path> kept = fault.damage(home);
  const std::optional<std::string> kept_bytes =
      kept ? std::optional(read_file(*kept)) : std::nullopt;

  send_and_check(home, kAgent, "to the damaged perch", fault.send);
  if (murlery_usable)
    send_and_check(home, kBystander, "to the healthy perch", SendExpect::Queued);

  // Unfiltered, and with every filter: each reads every record once more.
  for (const int flags : {0, 7}) {
    const ListOutcome listed = list_result(home.kiv_home(), flags & 1, flags & 2, flags & 4);
    if (flags != 0)
      continue;
    std::map<std::string, std::uint64_t> pending;
    for (const PerchInfo& perch : listed.offline)
      pending[perch.id] = perch.pending;
    std::map<std::string, std::uint64_t> expected;
    if (murlery_usable)
      expected[std::string(kBystander)] = 1;
    if (fault.listed_pending)
      expected[std::string(kAgent)] = *fault.listed_pending;
    EXPECT_EQ(pending, expected);
    EXPECT_TRUE(listed.online.empty());
  }
  for (const bool fix : {false, true}) {
    const DoctorOutcome doctor = doctor_result(home.kiv_home(), home.env(), fix);
    EXPECT_EQ(doctor.pass_count + doctor.warn_count + doctor.fail_count, doctor.checks.size());
  }
  if (kept) {
    EXPECT_EQ(read_file(*kept), *kept_bytes) << *kept;
  }

  const auto stopped = stop_result(home.kiv_home(), std::string(kAgent), false);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->stopped, std::vector<std::string>{std::string(kAgent)});
  const auto all = stop_result(home.kiv_home(), std::nullopt, true);
  ASSERT_TRUE(all) << all.error();
  // A linked perch goes as a link; what it points to is not the home's.
  if (kept && kept->filename() == "keep.txt") {
    EXPECT_EQ(read_file(*kept), *kept_bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, ReliabilityFaults, testing::ValuesIn(faults()),
                         [](const testing::TestParamInfo<Fault>& fault) {
                           std::string name;
                           for (const char c : std::string(fault.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace kiv
