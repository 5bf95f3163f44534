#include "os/path_text.h"

#include "base/utf8.h"

// A POSIX path is a byte string and the text of this program is UTF-8, so
// the two meet without conversion; only bytes that are not UTF-8 need care.
namespace kiv {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

bool path_is_unicode(const std::filesystem::path& path) {
  return is_valid_utf8(path.native());
}

}  // namespace kiv
