// One finding of the doctor while its steps run: the status stays a number
// until the outcome is built, where it becomes "pass", "warn" or "fail".
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kiv {

enum class CheckStatus : std::uint8_t { Pass, Warn, Fail };

struct Finding {
  std::string name;
  CheckStatus status;
  std::string detail;
};

// The registry step: exactly one finding named "registry". Never creates
// the registry file, never changes its journal mode or schema; with `fix`,
// prunes the rows of dead agents.
Finding registry_finding(const std::filesystem::path& murlery, bool fix);

}  // namespace kiv
