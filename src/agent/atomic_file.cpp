/*
 * Builds a dot-prefixed name in the same directory: d/info.json with pid 12 and serial 3 gives
 * d/.info.json.tmp-12-3.
 */
#include "agent/atomic_file.h"

#include <string>

namespace kiv {

std::filesystem::path temporary_sibling(const std::filesystem::path& path, std::uint32_t pid,
                                        unsigned serial) {
  std::filesystem::path name = ".";
  name += path.filename();
  name += ".tmp-" + std::to_string(pid) + "-" + std::to_string(serial);
  return path.parent_path() / name;
}

}  // namespace kiv
