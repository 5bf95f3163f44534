// Test support for the operation tests: perches as agents leave them on
// disk, on a throwaway kiv home.
//
// Thread safety: none; the tests run on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/path_text.h"
#include "support/child_process.h"
#include "support/temp_home.h"

namespace kiv::test_support {

// An info.json record. `pid` and `parent_pid` are JSON fragments ("123",
// "\"text\"", "null"), so records with a text pid can be written too.
inline std::string info_record(std::string_view state, std::string_view pid,
                               std::string_view parent_pid = "null") {
  return std::string(R"({"murl_id":"m","started":"s","mode":"x","pid":)") + std::string(pid) +
         R"(,"session_id":"q","state":")" + std::string(state) + R"(","parent_pid":)" +
         std::string(parent_pid) + "}";
}

inline std::string info_record(std::string_view state, std::uint32_t pid) {
  return info_record(state, std::to_string(pid));
}

// The name of a perch as a test gives it: text, which is UTF-8 on every
// platform (a path made from narrow text would take it in the C runtime's
// code page on Windows), or a path as it stands, for a name that is no text.
struct PerchName {
  PerchName(const char* text) : path(path_from_utf8(text)) {}
  PerchName(std::string_view text) : path(path_from_utf8(text)) {}
  PerchName(const std::string& text) : path(path_from_utf8(text)) {}
  PerchName(std::filesystem::path native) : path(std::move(native)) {}

  std::filesystem::path path;
};

// Creates murlery/<name>, with a ready marker when `ready`, and with
// info.json holding `info` when given.
inline std::filesystem::path make_perch(const std::filesystem::path& murlery, const PerchName& name,
                                        bool ready,
                                        const std::optional<std::string>& info = std::nullopt) {
  const auto perch = murlery / name.path;
  std::filesystem::create_directories(perch);
  if (ready)
    write_file(perch / "ready", "");
  if (info)
    write_file(perch / "info.json", *info);
  return perch;
}

// Anything at the path, a dangling link included.
inline bool present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace kiv::test_support
