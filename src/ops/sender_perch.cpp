#include "ops/sender_perch.h"

#include <filesystem>
#include <system_error>

namespace kiv {

void ensure_sender_perch(const Home& home, std::string_view from) {
  if (from.empty() || !is_valid_agent_id(from))
    return;
  const auto perch = home.perch(from);
  if (!perch)
    return;
  // create_directory neither follows nor replaces what stands there.
  std::error_code ignored;
  std::filesystem::create_directory(perch->dir(), ignored);
}

}  // namespace kiv
