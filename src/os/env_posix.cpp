/*
 * Looks a variable up with getenv and sorts the answer into three kinds; one set to nothing is
 * still present.
 */
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "os/env.h"

namespace kiv {

EnvValue read_env(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr)
    return {EnvValue::Kind::Absent, {}};
  const std::string_view bytes(raw);
  if (!is_valid_utf8(bytes))
    return {EnvValue::Kind::NotUnicode, debug_quoted(bytes)};
  // Copied, since getenv's storage may change later.
  return {EnvValue::Kind::Present, std::string(bytes)};
}

}  // namespace kiv
