// The exit statuses of murl, as its help, manual page and README document
// them.
#pragma once

namespace murl_cli {

enum ExitStatus : int {
  kSuccess = 0,
  // The operation failed or stopped, the message reached nobody (no such
  // agent, an empty message), a doctor check failed, or output could not be
  // written.
  kFailure = 1,
  kUsage = 2,  // the command line was wrong
  // Standard output or standard error was closed by its reader: the status a shell shows for a
  // program that SIGPIPE ended (128 + 13), so pipelines see what they would
  // see of cat or git, while murl ends quietly and on its own terms.
  kClosedPipe = 141,
};

}  // namespace murl_cli
