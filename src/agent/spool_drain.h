// Draining a perch's spool: every pending message, in queue order, handed
// to the sink, then marked delivered.
//
// The order of the steps is what makes it safe beside senders and other
// drainers:
//   1. .has-messages is removed first, so a message queued while the drain
//      runs raises it again and is picked up by the next drain;
//   2. a bounded batch of pending rows is read in a read transaction that
//      ends before anything is printed, so a slow reader of the output never
//      holds a lock that makes a sender wait;
//   3. each row is printed and flushed;
//   4. exactly the rows printed (and the ones dropped) are marked delivered
//      in one short write transaction.
// A drainer that dies between 3 and 4 leaves its rows pending: they are
// printed again next time (at least once, never lost). Two drainers at once
// may both print a row. Rows are never deleted.
//
// A row whose sender or body is not text, not UTF-8 or longer than the
// limit is dropped: one notice, and marked delivered so it is not met again
// (it stays in the file).
//
// Thread safety: one drain per call; the sink may be shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "agent/message_sink.h"
#include "home/home.h"
#include "os/dir_handle.h"
#include "storage/store_error.h"

namespace kiv {

enum class DrainMode {
  Consume,  // print, then mark delivered
  Peek,     // print only; the spool and .has-messages are left as they are
};

struct DrainResult {
  std::size_t printed = 0;
  std::size_t dropped = 0;
  bool output_failed = false;       // the sink refused a line; the drain stopped there
  std::optional<StoreError> error;  // the spool could not be read or marked
};

// Drains the spool of an existing perch; a perch that is gone is an error,
// never created again. `stop` is asked between batches; the drain ends
// once `max_messages` were printed. A reader that holds its perch open
// passes it as `held`, and the marker goes through it.
DrainResult drain_spool(const Perch& perch, MessageSink& sink, DrainMode mode,
                        std::uint32_t max_bytes, const std::function<bool()>& stop = {},
                        const DirHandle* held = nullptr, std::size_t max_messages = SIZE_MAX);

}  // namespace kiv
