/*
 * Writes one line per case to a file that stays open as long as its LogFile lives. Both public
 * writers go through write_line, so a failed write or flush is reported for the case that met it.
 */
#include "harness/log_file.h"

namespace harness {

std::expected<LogFile, IoError> LogFile::create(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr)
    return std::unexpected(last_io_error());
  return LogFile(file);
}

IoResult LogFile::write_result(const CompletedCase& done) {
  switch (done.result) {
    case CaseResult::kOk:
      return write_line("ok", done.desc->name);
    case CaseResult::kFailed:
    case CaseResult::kTimedOut:
      // The log does not tell a timed-out case from one that failed otherwise.
      return write_line("failed", done.desc->name);
    case CaseResult::kIgnored:
      return write_line("ignored", done.desc->name);
  }
  // Reached only for a value outside the cases above; nothing is written and it counts as success.
  return {};
}

IoResult LogFile::write_discovered(std::string_view kind, std::string_view name) {
  return write_line(kind, name);
}

IoResult LogFile::write_line(std::string_view first, std::string_view name) {
  std::string line = std::string(first) + " " + std::string(name) + "\n";
  // Flushed per line, so the log of a run that is cut short still holds
  // every case that finished.
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
      std::fflush(file_.get()) != 0) {
    return std::unexpected(last_io_error());
  }
  return {};
}

}  // namespace harness
