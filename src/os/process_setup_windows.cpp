#include "os/process_setup.h"

namespace murl_cli {

void prepare_process() {}

}  // namespace murl_cli
