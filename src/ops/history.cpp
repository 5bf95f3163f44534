/*
 * Looks up one agent's kept messages in narrowing steps: the id must name a perch, the perch must
 * be a directory, and only when its spool file exists does read_history open it.
 */
#include "ops/history.h"

#include <string>

#include "os/file_io.h"
#include "os/path_text.h"

namespace kiv {

std::expected<std::vector<KeptMessage>, OpError> history_result(const Home& home,
                                                                std::string_view id,
                                                                std::size_t limit,
                                                                std::size_t max_value_bytes) {
  // Named, not made sure of: looking back must not create the home.
  const auto perch = Murlery(home.murlery_path()).perch(id);
  if (!perch)
    return std::unexpected(OpError{OpError::Kind::InvalidInput, perch.error().message()});
  // Has to come before the spool test: an unknown agent has no spool file either, and would
  // otherwise get an empty history instead of NoPerch.
  if (!is_plain_directory(perch->dir())) {
    return std::unexpected(
        OpError{OpError::Kind::NoPerch, "no agent named " + std::string(id) + " (no perch in " +
                                            path_to_utf8_lossy(home.murlery_path()) + ")"});
  }
  if (!path_exists(perch->spool_file()))
    return std::vector<KeptMessage>{};
  auto kept = read_history(perch->spool_file(), limit, max_value_bytes);
  if (!kept) {
    return std::unexpected(
        OpError{OpError::Kind::Unreadable,
                "cannot read the spool of " + std::string(id) + ": " + kept.error().to_string()});
  }
  return std::move(*kept);
}

}  // namespace kiv
