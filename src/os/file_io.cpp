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
  return fs::exists(path, error);
}

bool remove_file(const fs::path& path) {
  std::error_code error;
  return remove_file(path, error);
}

fs::path unique_name_beside(const fs::path& path) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = std::random_device{}();
  const std::uint64_t tag = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  return fs::path(path).concat(".tmp-" + std::to_string(tag));
}

}  // namespace kiv
