// Draining a perch's spool: every pending message, in queue order, handed
// to the sink, each marked delivered once its line is out.
//
// The order of the steps is what makes it safe beside senders, the
// listener's own journal and other readers:
//   1. the spool is opened; only then is .has-messages removed, so a
//      message queued while the drain runs raises it again and is picked up
//      by the next drain, and a drain that cannot even open leaves it (as
//      does one that fails later: the marker is raised again);
//   2. a bounded batch of pending rows is read in a read transaction that
//      ends before anything is printed, so a slow reader of the output never
//      holds a lock that makes a sender wait;
//   3. each row is looked at again just before its line: a row that
//      another reader took meanwhile is not printed, and a row whose message
//      id is already on a delivered row (a sender that queued what the
//      listener had journaled too) is marked without being printed;
//   4. the line is written and flushed, then the row is marked, alone. A row
//      belongs to the reader whose mark took it (spool_reader.h).
// A reader that dies between 4's write and its mark leaves its row pending:
// it is printed again next time (at least once, never lost).
//
// A row whose sender or body is above the reader's limit stays pending for
// a reader with a larger one; each drain says what it left. A row whose
// sender or body is not text, or not UTF-8, is dropped: one notice, and
// marked delivered so it is not met again (it stays in the file).
//
// A consuming drain that got to the end deletes the delivered rows older
// than the retention (spool_reader.h's rule); pending rows are never
// deleted by age.
//
// Thread safety: one drain per call; the sink may be shared.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "agent/message_sink.h"
#include "home/home.h"
#include "os/dir_handle.h"
#include "storage/sqlite_db.h"
#include "storage/store_error.h"

namespace kiv {

enum class DrainMode {
  Consume,  // print, then mark delivered
  Peek,     // print only; the spool and .has-messages are left as they are
};

inline constexpr int kDefaultKeepDays = 7;

struct DrainOptions {
  DrainMode mode = DrainMode::Consume;
  std::uint32_t max_bytes = 16u << 20;
  int keep_days = kDefaultKeepDays;  // delivered rows older than this are deleted
  // Whether this drain applies the retention: a reader that drains often
  // (a listener, at every commit) applies it now and then, not every time.
  bool apply_retention = true;
  // Whether the drain itself says what it left unread (left_unread_notice);
  // a reader that drains often says it only when that changes.
  bool name_left_unread = true;
  std::function<bool()> stop = {};  // asked before each row
  // The drain ends once this many were printed.
  std::size_t max_messages = SIZE_MAX;
  // A reader that holds its perch open passes it, and the marker goes
  // through it, never through a perch swapped for a link meanwhile.
  const DirHandle* held = nullptr;
  // A reader that drains often (a listener, at every commit of its
  // journal) keeps its connection to the spool here between drains, rather
  // than open the file, set its pragmas and check its schema each time:
  // opened by the first drain, dropped after an error so that the next one
  // opens afresh. Used by one drain at a time.
  std::optional<SqliteDb>* kept_spool = nullptr;
};

struct DrainResult {
  std::size_t printed = 0;
  std::size_t dropped = 0;
  std::size_t duplicates = 0;       // second copies of a message, marked unprinted
  std::size_t left_unread = 0;      // above the limit; still pending
  std::int64_t largest_left = 0;    // bytes of the largest body left unread
  bool output_failed = false;       // the sink refused a line; the drain stopped there
  std::optional<StoreError> error;  // the spool could not be read or marked
};

// Drains the spool of an existing perch; a perch that is gone is an error,
// never created again.
DrainResult drain_spool(const Perch& perch, MessageSink& sink, const DrainOptions& options);
DrainResult drain_spool(const Perch& perch, MessageSink& sink, DrainMode mode,
                        std::uint32_t max_bytes, const std::function<bool()>& stop = {});

// "1 message of 17 MiB left unread: raise --max-bytes".
std::string left_unread_notice(std::size_t count, std::int64_t largest_bytes);

}  // namespace kiv
