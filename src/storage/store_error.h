// The error of the message stores (spool and registry): a SQLite failure with
// its result code and message, or a wrapped file-system error.
//
// Thread safety: a plain value.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace kiv {

struct StoreError {
  enum class Kind { Sqlite, FileSystem };
  Kind kind;
  int code = 0;         // SQLite's result code, or the errno/Win32 value
  std::string message;  // SQLite's message, or the file-system error

  static StoreError sqlite(int code, std::string message);
  static StoreError file_system(const std::error_code& error, const std::string& what);

  // The same error with the file it came from leading its message, so that
  // a user sees which database failed: "<file>: unable to open database
  // file".
  StoreError about(const std::filesystem::path& file) const;

  // For people: e.g. "database is locked (code 5)".
  std::string to_string() const;
};

}  // namespace kiv
