// The murl subcommands: each runs one operation and writes its outcome, as
// compact JSON (one line) or in a form for people, and returns the exit
// status (0 success, 1 an error text or a doctor check that failed).
//
// Errors go to standard error prefixed "murl: "; a fatal stop of the core
// propagates to the caller (main), which reports it the same way.
#pragma once

#include <optional>
#include <string>

namespace murl_cli {

struct OutputMode {
  bool json = false;
  bool color = false;
};

int run_send(const std::string& target, const std::string& from, const std::string& body,
             OutputMode mode);
int run_list(bool online_only, bool live_only, bool include_tessels, OutputMode mode);
int run_stop(const std::optional<std::string>& id, bool all, OutputMode mode);
int run_doctor(bool fix, OutputMode mode);

}  // namespace murl_cli
