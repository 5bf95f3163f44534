// The log of the deprecated --logfile option: one line per case,
// "ok NAME", "failed NAME" or "ignored NAME" (a listing writes "test NAME").
//
// Thread safety: none; written by the thread that writes the report.
#pragma once

#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "harness/io_error.h"
#include "harness/run_state.h"

namespace harness {

class LogFile {
 public:
  // Creates or truncates the file at `path`.
  static std::expected<LogFile, IoError> create(const std::string& path);

  IoResult write_result(const CompletedCase& done);
  IoResult write_discovered(std::string_view kind, std::string_view name);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  explicit LogFile(std::FILE* file) : file_(file) {}
  IoResult write_line(std::string_view first, std::string_view name);

  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace harness
