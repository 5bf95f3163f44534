// No pseudo-terminal is made for a test on Windows: Wine's consoles are not
// terminals that a test can type at and read back. The tests that need one
// are left out of the Windows build by name (tests/CMakeLists.txt).
#include <stdexcept>

#include "support/terminal_run.h"

namespace kiv::test_support {

TerminalRun run_in_terminal(const std::vector<std::string>&,
                            const std::map<std::string, std::optional<std::string>>&,
                            const std::string&, std::chrono::milliseconds) {
  throw std::runtime_error("the Windows test run makes no terminal");
}

}  // namespace kiv::test_support
