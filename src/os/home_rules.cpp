#include "os/home_rules.h"

namespace kiv {

// The cause names which way the variable was unusable; a value that is not
// Unicode is shown escaped so the report stays readable text.
std::string unusable_variable_cause(const EnvValue& value) {
  if (value.kind == EnvValue::Kind::NotUnicode)
    return "NotUnicode(" + value.text + ")";
  return "NotPresent";
}

}  // namespace kiv
