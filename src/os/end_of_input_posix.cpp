#include "os/end_of_input.h"

namespace murl_cli {

std::string_view end_of_input_keys() {
  return "Ctrl-D";
}

}  // namespace murl_cli
