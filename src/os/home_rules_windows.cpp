/*
 * Answers the error on every call without reading the lookup, so no path comes from here.
 */
#include "os/home_rules.h"

namespace kiv {

std::expected<std::filesystem::path, UnnamedHome> home_without_windows_variables(
    const EnvLookup& /*env*/) {
  return std::unexpected(UnnamedHome{std::string(kNoWindowsHomeMessage), "NotPresent"});
}

}  // namespace kiv
