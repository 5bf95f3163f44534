// The error of the agent layer: what went wrong, as a kind a caller can act
// on, and a sentence for the user, which the front prints before it exits
// with status 1.
//
// Thread safety: a plain value.
#pragma once

#include <string>

namespace kiv {

struct AgentError {
  enum class Kind {
    // Another listener holds the agent (its lock, or a live agent in the
    // perch).
    LockHeld,
    // The perch, its files or its spool cannot be used: not a directory of
    // the home, unwritable, an id without a perch.
    PerchUnusable,
    // Standard output failed; what was not printed stays queued.
    Output,
    // The listening socket, its registration or the network thread failed.
    Network,
  };
  Kind kind;
  std::string message;
};

}  // namespace kiv
