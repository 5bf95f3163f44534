/*
 * Reads standard input to its end in blocks and returns the text, or the reason a read failed.
 */
#include "cli/message_input.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "os/end_of_input.h"
#include "os/terminal.h"

namespace murl_cli {

std::expected<std::string, std::string> read_message(Console& console) {
  if (kiv::stdin_is_terminal()) {
    report(console, "reading the message from standard input; end it with " +
                        std::string(kiv::end_of_input_keys()));
    // The hint must show before murl waits for the typing.
    console.err.flush();
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    // Cleared so that a failed read cannot report an older error; if it stays 0, EIO stands in.
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    text.append(buffer, got);
    // Only a short block can mean the end or an error.
    if (got == sizeof buffer)
      continue;
    if (std::ferror(stdin))
      return std::unexpected(std::generic_category().message(errno != 0 ? errno : EIO));
    return text;
  }
}

}  // namespace murl_cli
