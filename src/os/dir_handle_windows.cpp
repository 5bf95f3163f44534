#include <windows.h>

#include <utility>

#include "os/dir_handle.h"
#include "os/native_error.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

HANDLE handle_of(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

std::intptr_t no_handle() {
  return reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

}  // namespace

std::expected<DirHandle, std::error_code> DirHandle::open(const fs::path& path) {
  // No FILE_SHARE_DELETE: while the listener holds its perch, nobody can
  // rename or remove it, so nobody can put a link in its place and every
  // path below it stays the perch's. OPEN_REPARSE_POINT: a link or a
  // junction at the name is opened as itself, and refused below.
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return std::unexpected(last_system_error());
  DirHandle dir(path, reinterpret_cast<std::intptr_t>(handle));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
    return std::unexpected(last_system_error());
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  return dir;
}

DirHandle::DirHandle(DirHandle&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, no_handle())) {}

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    native_ = std::exchange(other.native_, no_handle());
  }
  return *this;
}

DirHandle::~DirHandle() {
  close();
}

void DirHandle::close() {
  const HANDLE handle = handle_of(std::exchange(native_, no_handle()));
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr)
    CloseHandle(handle);
}

// The directory cannot be swapped while held, so its names are reached by
// path; the file layer acts on each name itself, never through a link.
bool DirHandle::has_file(const fs::path& name) const {
  return is_plain_file(path_ / name);
}

bool DirHandle::has_entry(const fs::path& name) const {
  return path_exists(path_ / name);
}

FileResult<> DirHandle::remove_file(const fs::path& name) const {
  return kiv::remove_file(path_ / name);
}

FileResult<> DirHandle::write_empty_marker(const fs::path& name) const {
  return kiv::write_empty_marker(path_ / name);
}

FileResult<> DirHandle::write_file_atomically(const fs::path& name, std::string_view content,
                                              std::string_view temporary_tag) const {
  return kiv::write_file_atomically(path_ / name, content, temporary_tag);
}

}  // namespace kiv
