/*
 * Makes a FIFO with mkfifo() that only its owner may open.
 */
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "support/named_pipe.h"

namespace kiv::test_support {

void make_named_pipe(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    // A path already taken ends here too, with EEXIST.
    throw std::system_error(errno, std::generic_category(),
                            "cannot make a named pipe at " + path.string());
  }
}

}  // namespace kiv::test_support
