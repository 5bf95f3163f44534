// The listener's journal: the perch's own spool, where every whole frame
// is committed (delivered 0, via 'direct', with its message id) before its
// sender hears that it was taken, so that a listener killed at any moment
// loses nothing it answered for. Its reader prints from there (spool_drain.h).
//
// The connection stays open between commits and runs with
// synchronous=NORMAL in WAL: a commit survives the process being killed (a
// power cut may lose the last ones). It waits at most `commit_limit` for the
// file, well inside a sender's wait for its answer, so that a slow commit
// is answered "busy" rather than mistaken for a lost frame.
//
// Thread safety: one thread at a time (the network thread).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "agent/frame_server.h"
#include "home/home.h"
#include "storage/sqlite_db.h"
#include "storage/store_error.h"

namespace kiv {

inline constexpr std::chrono::milliseconds kJournalCommitLimit{1500};

class FrameJournalFile {
 public:
  // `committed` is called after each commit that wrote rows, so a reader
  // can look at once.
  FrameJournalFile(Perch perch, std::function<void()> committed,
                   std::chrono::milliseconds commit_limit = kJournalCommitLimit)
      : perch_(std::move(perch)), committed_(std::move(committed)), commit_limit_(commit_limit) {}

  // Opens the connection now rather than at the first frame.
  std::expected<void, StoreError> open();

  // All of `frames` in one transaction, or none. A connection that could not
  // be opened is tried again at the next commit.
  std::expected<void, StoreError> commit(std::span<const IncomingFrame> frames);

 private:
  Perch perch_;
  std::function<void()> committed_;
  std::chrono::milliseconds commit_limit_;
  std::optional<SqliteDb> db_;
};

}  // namespace kiv
