#include <windows.h>

#include <algorithm>
#include <utility>

#include "agent/atomic_file.h"
#include "home/file_handle_windows.h"
#include "home/file_io.h"

namespace kiv {
namespace {

std::error_code last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

std::error_code write_new_file(const std::filesystem::path& file, std::string_view content) {
  // CREATE_NEW refuses anything at the name, a link or junction too; the
  // handle is not inherited (no security attributes).
  FileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle)
    return last_error();
  while (!content.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle.get(), content.data(), chunk, &written, nullptr))
      return last_error();
    content.remove_prefix(written);
  }
  return handle.close() ? std::error_code{} : last_error();
}

}  // namespace

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                           std::string_view content) {
  const auto temporary = unique_name_beside(path);
  std::error_code error = write_new_file(temporary, content);
  // MOVEFILE_REPLACE_EXISTING replaces a link at `path` itself, never its
  // target.
  if (!error && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    error = last_error();
  if (error) {
    DeleteFileW(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace kiv
