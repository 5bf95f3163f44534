// Where murl writes: results to standard output, messages to standard error.
//
// Both go through C stdio, checked at every call, so that a failed write is
// seen at the call that met it, with its errno, rather than lost at some
// later flush. A stream remembers its first failure and writes nothing after
// it; the front reports that failure once, at the end (finish_console).
//
// Every message murl writes begins with "murl: " and shows control
// characters escaped, since its text may hold ids and paths that others
// chose.
//
// Thread safety: one thread only (murl has one).
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace murl_cli {

class OutputStream {
 public:
  explicit OutputStream(std::FILE* file) : file_(file) {}
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  OutputStream& operator<<(std::string_view text);
  OutputStream& operator<<(char c) { return *this << std::string_view(&c, 1); }

  // Hands buffered text to the system; false once any write has failed.
  bool flush();
  // The errno of the first failed write, or 0.
  int error() const { return error_; }
  // Whether anything was handed to this stream.
  bool written() const { return written_; }

 private:
  std::FILE* file_;
  int error_ = 0;
  bool written_ = false;
};

struct Console {
  OutputStream out{stdout};
  OutputStream err{stderr};
  // Whether results for people on standard output may be coloured (JSON
  // never is).
  bool color = false;
  // The columns a table for people may take: the terminal's width when
  // standard output is one; absent for pipes and files, which get every
  // cell whole.
  std::optional<std::size_t> width;
  // Whether the command line asked for JSON: a failure that printed no
  // outcome then leaves one error object on standard output.
  bool json = false;
  // The last report of the run (the failure that ended it) and its kind,
  // for that object ("usage" for the command line, "failed" unless a command names
  // its own).
  std::string last_report;
  std::string error_kind;
};

// Writes "murl: <text>" and a line feed to standard error, control
// characters in `text` escaped.
void report(Console& console, std::string_view text);

// With --json, a run that failed without printing an outcome prints
// {"error":KIND,"message":TEXT} for its last report, so standard output
// holds exactly one JSON line whatever happened.
void print_json_error(Console& console, int status);

// Flushes both streams and turns a write failure into the exit status:
// `status` when all was written; kClosedPipe, silently, when the reader of
// either stream went away; otherwise kFailure, after "murl: error writing
// standard output: <reason>" when standard error can still say it.
int finish_console(Console& console, int status);

}  // namespace murl_cli
