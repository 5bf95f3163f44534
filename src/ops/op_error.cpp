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
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, const OpError& error) {
  return out << debug_quoted(error.message);
}

}  // namespace kiv
