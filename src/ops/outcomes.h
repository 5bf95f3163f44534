// Outcome records: what each command of the messaging tool returns, and their
// one text form, a compact JSON object with the members in declared order.
//
// Records are plain values that own everything they hold; they are built
// whole by one producer and may be read and serialised from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class SendStatus : std::uint8_t { Sent, Queued, NoPerch, EmptyMessage };
enum class RingStatus : std::uint8_t { SentAndReplied, Queued, NoPerch, EmptyMessage };
enum class StopMode : std::uint8_t { Single, All };
enum class CheckStatus : std::uint8_t { Pass, Warn, Fail };

struct SendOutcome {
  std::string target;
  SendStatus status;
  bool queued;  // true exactly when status is Queued
};

struct RingOutcome {
  std::string target;
  RingStatus status;
  std::optional<std::string> reply;
};

struct WhoamiOutcome {
  std::string murl_id;
  bool is_live;
};

struct PerchInfo {
  std::string id;
  std::uint64_t pending;
  std::string state;
  bool online;
  bool is_live;
};

struct ListOutcome {
  std::vector<PerchInfo> online;
  std::vector<PerchInfo> offline;
};

struct StopOutcome {
  std::vector<std::string> stopped;
  StopMode mode;
};

struct DoctorCheck {
  std::string name;
  CheckStatus status;  // written "pass", "warn" or "fail"
  std::string detail;
};

struct DoctorOutcome {
  std::vector<DoctorCheck> checks;
  std::uint32_t pass_count;
  std::uint32_t warn_count;
  std::uint32_t fail_count;
};

// The JSON texts of the enum values.
std::string_view to_string(SendStatus status);
std::string_view to_string(RingStatus status);
std::string_view to_string(StopMode mode);
std::string_view to_string(CheckStatus status);

// The compact JSON form of a record. The error (a description) arises only
// for text that is not valid UTF-8; nothing is thrown.
std::expected<std::string, std::string> to_json(const SendOutcome& outcome);
std::expected<std::string, std::string> to_json(const RingOutcome& outcome);
std::expected<std::string, std::string> to_json(const WhoamiOutcome& outcome);
std::expected<std::string, std::string> to_json(const ListOutcome& outcome);
std::expected<std::string, std::string> to_json(const StopOutcome& outcome);
std::expected<std::string, std::string> to_json(const DoctorOutcome& outcome);

}  // namespace kiv
