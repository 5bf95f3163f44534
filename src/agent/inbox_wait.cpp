/*
 * Polls the perch's spool in batches, moving a cursor past unprintable rows, until a printable one
 * turns up or the deadline passes.
 */
#include "agent/inbox_wait.h"

#include <thread>

#include "base/utf8.h"
#include "home/clock.h"
#include "storage/spool.h"
#include "storage/spool_reader.h"

namespace kiv {
namespace {

bool printable(const SpooledMessage& row) {
  return row.from && row.body && is_valid_utf8(*row.from) && is_valid_utf8(*row.body);
}

}  // namespace

std::expected<bool, StoreError> wait_for_message(const Perch& perch, std::uint32_t max_bytes,
                                                 std::chrono::steady_clock::time_point deadline) {
  auto spool = open_spool(perch, MissingPerch::Refuse);
  if (!spool)
    return std::unexpected(spool.error());
  // Rows it would drop are stepped over, so they neither wake the wait nor
  // are looked at again.
  std::int64_t after_id = 0;
  for (;;) {
    auto batch = read_pending_batch(*spool, unix_now(), {after_id, 64, max_bytes, 1u << 20});
    if (!batch)
      return std::unexpected(batch.error());
    for (const auto& row : *batch) {
      if (printable(row))
        return true;
      after_id = row.id;
    }
    // A batch with rows moved the cursor, so the next is read without sleeping; the deadline
    // counts only once a read comes back empty, so even one already past gets a full look.
    if (!batch->empty())
      continue;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kInboxWaitPoll);
  }
}

}  // namespace kiv
