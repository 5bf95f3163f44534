// The error of the message stores (spool and registry): a SQLite failure with
// its result code and message, a wrapped file-system error, or an agent id
// that cannot name a perch.
//
// Thread safety: a plain value.
#pragma once

#include <string>
#include <system_error>

namespace kiv {

struct StoreError {
  enum class Kind { Sqlite, FileSystem, InvalidId };
  Kind kind;
  int code = 0;         // SQLite's result code, or the errno/Win32 value
  std::string message;  // SQLite's message, the file-system error, or the id

  static StoreError sqlite(int code, std::string message);
  static StoreError file_system(const std::error_code& error, const std::string& what);
  static StoreError invalid_id(const std::string& id);

  // For people: e.g. "database is locked (code 5)".
  std::string to_string() const;
};

}  // namespace kiv
