// Whole-file reads and writes and file removal for the home layer, where
// every failure is an answer ("absent", "not done") rather than an error.
//
// Thread safety: no state; safe from any thread. Other processes may change
// the same files at any time; each call takes the file as it finds it.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kiv {

// Whether anything stands at `path` (a file, a directory, a link to
// something); a failed query reads as nothing there.
inline bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The whole content of the file; absent when it cannot be opened or read
// (missing, access denied, a directory of that name).
inline std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string content;
  std::array<char, 8192> buffer;
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    content.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // A read error (such as reading a directory) sets badbit; reaching the
  // end sets only eofbit and failbit.
  if (in.bad())
    return std::nullopt;
  return content;
}

// Creates or truncates the file and writes `content`; false on any failure.
inline bool write_whole_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc | std::ios::out);
  if (!out)
    return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return !out.fail();
}

// Removes a file, or a link itself (never its target). A directory stays,
// even an empty one, so a marker name taken by a directory is left alone.
inline bool remove_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || status.type() == std::filesystem::file_type::directory)
    return false;
  return std::filesystem::remove(path, error) && !error;
}

}  // namespace kiv
