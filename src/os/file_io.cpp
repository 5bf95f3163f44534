/*
 * Holds the platform-independent helpers: an existence test, temporary names, and the mapping
 * between system errors, FileError kinds and messages.
 */
#include "os/file_io.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

namespace kiv {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code error;
  // Follows links, so a dangling link reads as nothing there.
  return fs::exists(path, error);
}

fs::path unique_name_beside(const fs::path& path, std::string_view tag) {
  static std::atomic<std::uint64_t> counter{0};
  // Drawn once per process. The multiplier is odd, so different counter values give different
  // numbers until the 64-bit counter wraps.
  static const std::uint64_t seed = std::random_device{}();
  // The seed keeps processes apart, the counter the threads of one.
  const std::uint64_t number = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  // Appended without a separator: "a.json" with tag ".t" and number 42 gives "a.json.t42".
  return fs::path(path).concat(std::string(tag) + std::to_string(number));
}

std::string FileError::message() const {
  // A system error takes precedence over the kind's own wording.
  if (code)
    return code.message();
  switch (kind) {
    case Kind::NotFound:
      return "not found";
    case Kind::NotAFile:
      return "not a regular file";
    case Kind::TooLarge:
      return "file too large";
    case Kind::Other:
      break;
  }
  return "failed";
}

FileError file_error(std::error_code code) {
  if (code == std::errc::no_such_file_or_directory)
    return {FileError::Kind::NotFound, code};
  if (code == std::errc::is_a_directory)
    return {FileError::Kind::NotAFile, code};
  return {FileError::Kind::Other, code};
}

}  // namespace kiv
