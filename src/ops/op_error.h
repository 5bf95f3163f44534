// The error an operation returns instead of an outcome: what kind of failure
// it was, and the text that callers print (murl after "murl: ", a case in its
// unwrap failure).
//
// Operations return std::expected<Outcome, OpError>. Fatal stops are not
// errors: they are exceptions (FatalError), raised where the home is
// resolved or the clock is read.
//
// Thread safety: a plain value.
#pragma once

#include <ostream>
#include <string>

namespace kiv {

struct OpError {
  enum class Kind {
    MissingArgument,  // the call names nothing to act on
    InvalidInput,     // an argument the operation refuses before acting
    NotDelivered,     // a message that went nowhere, neither sent nor queued
  };
  Kind kind;
  std::string message;

  // The diagnostic form: the message double-quoted and escaped, as a failed
  // unwrap shows it.
  friend std::ostream& operator<<(std::ostream& out, const OpError& error);
};

}  // namespace kiv
