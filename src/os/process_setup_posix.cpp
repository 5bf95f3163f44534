#include <malloc.h>

#include <csignal>

#include "os/process_setup.h"

namespace kiv {
namespace {

// What a thread's heap may hold free at its top before the allocator gives
// pages back to the system.
constexpr int kKeptFreeHeapBytes = 8 << 20;

}  // namespace

std::expected<std::vector<std::string>, std::string> prepare_process(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // A listener's threads prepare and finalize SQLite statements for every
  // message. By default the allocator hands the freed top of a thread's
  // heap back at almost every finalize (madvise), and each hand-back makes
  // every core flush its TLB: a quarter of the listener's time under
  // acknowledged senders. Setting the threshold also fixes the size above
  // which a block is mapped on its own (128 KiB), so a large frame's
  // memory still goes back as soon as it is freed.
  mallopt(M_TRIM_THRESHOLD, kKeptFreeHeapBytes);
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kiv
