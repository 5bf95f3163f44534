#include "ops/op_error.h"

#include "base/utf8.h"

namespace kiv {

std::ostream& operator<<(std::ostream& out, const OpError& error) {
  return out << debug_quoted(error.message);
}

}  // namespace kiv
