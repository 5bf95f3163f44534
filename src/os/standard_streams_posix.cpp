#include "os/standard_streams.h"

namespace base {

void use_binary_standard_streams() {}

}  // namespace base
