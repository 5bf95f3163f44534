/*
 * Paths are built from widened text, and validity is tested by a full strict conversion whose text
 * is thrown away.
 */
#include <string>

#include "os/path_text.h"
#include "os/wide_text_windows.h"

namespace kiv {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(widen(text));
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  return narrow_lossy(path.native());
}

bool path_is_unicode(const std::filesystem::path& path) {
  return narrow_strict(path.native()).has_value();
}

}  // namespace kiv
