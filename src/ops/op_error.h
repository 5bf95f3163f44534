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
#include <string_view>

namespace kiv {

struct OpError {
  enum class Kind {
    MissingArgument,  // the call names nothing to act on
    InvalidInput,     // an argument the operation refuses before acting
    NotDelivered,     // a message that went nowhere, neither sent nor queued
    TooLarge,         // a message above what its target accepts, refused unsent
    NoPerch,          // the agent named has no perch to read
    NoReply,          // a question went out and no answer came in time
    Unreadable,       // a store that exists could not be read
  };
  Kind kind;
  std::string message;

  // The diagnostic form: the message double-quoted and escaped, as a failed
  // unwrap shows it.
  friend std::ostream& operator<<(std::ostream& out, const OpError& error);
};

// "missing_argument", "invalid_input", "not_delivered", "too_large",
// "no_perch", "no_reply" or "unreadable", for the JSON form of an error.
std::string_view to_string(OpError::Kind kind);

}  // namespace kiv
