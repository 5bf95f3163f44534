/*
 * Makes StoreError values from SQLite and file-system failures and turns them into text, with the
 * kind deciding whether the code is shown.
 */
#include "storage/store_error.h"

#include "os/path_text.h"

namespace kiv {

StoreError StoreError::sqlite(int code, std::string message) {
  return StoreError{Kind::Sqlite, code, std::move(message)};
}

StoreError StoreError::file_system(const std::error_code& error, const std::string& what) {
  // Only the number is kept from `error`, not its category, so its text is taken here.
  return StoreError{Kind::FileSystem, error.value(), what + ": " + error.message()};
}

StoreError StoreError::about(const std::filesystem::path& file) const {
  return StoreError{kind, code, path_to_utf8_lossy(file) + ": " + message};
}

std::string StoreError::to_string() const {
  if (kind == Kind::Sqlite) {
    return message + " (code " + std::to_string(code) + ")";
  }
  return message;
}

}  // namespace kiv
