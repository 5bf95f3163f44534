// The file layer through the C++ library. A named pipe cannot stand in a
// directory on Windows, but a link can, and any file can be endless or huge
// while it is read.
#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "home/file_io.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// A fresh empty file in place of the name: the name is the perch's, what it
// led to is not.
bool replace_with_empty_file(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error)
    return false;
  std::ofstream out(path, std::ios::binary | std::ios::out | std::ios::noreplace);
  return static_cast<bool>(out);
}

}  // namespace

std::optional<std::string> read_file_bounded(const fs::path& path, std::size_t limit) {
  std::error_code error;
  if (!fs::is_regular_file(fs::status(path, error)) || error)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string content;
  std::array<char, 16384> buffer;
  // Read to the end, but never more than one byte past the limit.
  while (content.size() <= limit) {
    const std::size_t wanted = std::min(buffer.size(), limit + 1 - content.size());
    in.read(buffer.data(), static_cast<std::streamsize>(wanted));
    content.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad())
      return std::nullopt;
    if (static_cast<std::size_t>(in.gcount()) < wanted)
      break;
  }
  if (content.size() > limit)
    return std::nullopt;
  return content;
}

bool write_empty_marker(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_symlink(status))
    return replace_with_empty_file(path);
  if (fs::exists(status) && !fs::is_regular_file(status))
    return false;
  // Emptying a file that has a second name elsewhere would empty it there.
  if (fs::exists(status) && fs::hard_link_count(path, error) > 1 && !error)
    return replace_with_empty_file(path);
  std::ofstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
  return static_cast<bool>(out);
}

bool replace_file(const fs::path& path, std::string_view content) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status))
    return false;
  const fs::path temporary = unique_name_beside(path);
  {
    // noreplace: a file of that name belongs to someone else; leave it be.
    std::ofstream out(temporary, std::ios::binary | std::ios::out | std::ios::noreplace);
    if (!out)
      return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (out.fail()) {
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::permissions(temporary, status.permissions(), error);
  if (!error)
    fs::rename(temporary, path, error);
  if (!error)
    return true;
  fs::remove(temporary, error);
  return false;
}

}  // namespace kiv
