/*
 * Gives an operation's error its two texts: a fixed word for the kind and a quoted, escaped form
 * of the message.
 */
#include "ops/op_error.h"

#include "base/utf8.h"

namespace kiv {

std::string_view to_string(OpError::Kind kind) {
  switch (kind) {
    case OpError::Kind::MissingArgument:
      return "missing_argument";
    case OpError::Kind::InvalidInput:
      return "invalid_input";
    case OpError::Kind::NotDelivered:
      return "not_delivered";
    case OpError::Kind::TooLarge:
      return "too_large";
    case OpError::Kind::NoPerch:
      return "no_perch";
    case OpError::Kind::NoReply:
      return "no_reply";
    case OpError::Kind::Unreadable:
      return "unreadable";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, const OpError& error) {
  return out << debug_quoted(error.message);
}

}  // namespace kiv
