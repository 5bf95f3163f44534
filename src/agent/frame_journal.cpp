#include "agent/frame_journal.h"

#include <vector>

#include "home/clock.h"
#include "storage/spool.h"

namespace kiv {

std::expected<void, StoreError> FrameJournalFile::open() {
  if (db_)
    return {};
  auto db = open_spool(perch_, MissingPerch::Refuse);
  if (!db)
    return std::unexpected(db.error());
  for (auto set : {db->set_busy_timeout(commit_limit_), db->execute("PRAGMA synchronous=NORMAL")}) {
    if (!set)
      return set;
  }
  db_ = std::move(*db);
  return {};
}

std::expected<void, StoreError> FrameJournalFile::commit(std::span<const IncomingFrame> frames) {
  if (auto opened = open(); !opened)
    return opened;
  std::vector<NewMessage> rows;
  rows.reserve(frames.size());
  for (const auto& frame : frames)
    rows.push_back({frame.from, frame.body, frame.message_id, Via::Direct});
  // The connection is kept after a failure: a busy file is the usual one,
  // and opening again would wait on the same lock for the schema.
  if (auto inserted = insert_messages(*db_, rows, unix_now()); !inserted)
    return inserted;
  if (committed_)
    committed_();
  return {};
}

}  // namespace kiv
