#include "agent/spool_drain.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "home/clock.h"
#include "home/perch.h"
#include "os/file_io.h"
#include "storage/spool.h"
#include "storage/spool_reader.h"

namespace kiv {
namespace {

// A batch is a few hundred rows or a few MiB, whichever comes first, so a
// huge spool is drained in steps of bounded memory.
constexpr std::size_t kBatchRows = 256;
constexpr std::size_t kBatchBytes = 4 << 20;
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

bool showable(const std::optional<std::string>& text) {
  return text && is_valid_utf8(*text);
}

// Whole units, rounded up, so a message just over a limit never reads as
// the limit itself.
std::string size_text(std::int64_t bytes) {
  constexpr std::array<const char*, 3> kUnits = {"bytes", "KiB", "MiB"};
  std::size_t unit = 0;
  std::int64_t value = bytes;
  while (unit + 1 < kUnits.size() && value >= 1024) {
    value = (value + 1023) / 1024;
    ++unit;
  }
  return std::to_string(value) + " " + kUnits[unit];
}

class Drain {
 public:
  Drain(const Perch& perch, MessageSink& sink, const DrainOptions& options, SqliteDb& spool)
      : perch_(perch), sink_(sink), options_(options), spool_(spool) {}

  DrainResult run() {
    std::int64_t after_id = 0;
    while ((!options_.stop || !options_.stop()) && result_.printed < options_.max_messages) {
      const std::size_t rows = std::min(kBatchRows, options_.max_messages - result_.printed);
      auto batch =
          read_pending_batch(spool_, unix_now(), {after_id, rows, options_.max_bytes, kBatchBytes});
      if (!batch)
        return failed(batch.error());
      if (batch->empty())
        return finished();
      for (const auto& row : *batch) {
        after_id = row.id;
        if (options_.stop && options_.stop())
          return marked();
        if (auto handled = handle(row); !handled)
          return failed(handled.error());
        if (result_.output_failed || result_.printed >= options_.max_messages)
          return marked();
      }
      if (auto flushed = flush_marks(); !flushed)
        return failed(flushed.error());
    }
    return marked();
  }

 private:
  std::expected<void, StoreError> handle(const SpooledMessage& row) {
    if (row.above_limit) {
      ++result_.left_unread;
      result_.largest_left = std::max(result_.largest_left, row.body_bytes);
      return {};
    }
    const bool consume = options_.mode == DrainMode::Consume;
    if (!showable(row.from) || !showable(row.body)) {
      sink_.note("dropped spool message " + std::to_string(row.id) +
                 ": its sender or body is not UTF-8 text");
      ++result_.dropped;
      return consume ? mark(row.id) : std::expected<void, StoreError>{};
    }
    auto standing = row_standing(spool_, row.id, row.message_id);
    if (!standing)
      return std::unexpected(standing.error());
    if (*standing == RowStanding::Taken)
      return {};
    if (*standing == RowStanding::Duplicate ||
        (!row.message_id.empty() && printed_ids_.contains(row.message_id))) {
      ++result_.duplicates;
      return consume ? mark(row.id) : std::expected<void, StoreError>{};
    }
    const bool queued = row.via == Via::Spool;
    const ReceivedMessage message{
        *row.from, *row.body, row.via, row.id, queued ? row.created_at : std::nullopt, unix_now()};
    if (!sink_.deliver(message)) {
      result_.output_failed = true;
      return {};
    }
    ++result_.printed;
    if (!row.message_id.empty())
      printed_ids_.insert(row.message_id);
    return consume ? mark(row.id) : std::expected<void, StoreError>{};
  }

  // Marks wait for the end of the batch: one write transaction for the
  // batch instead of one a row, which a journal committing beside this
  // reader would otherwise queue behind. A reader that dies before the
  // batch's mark prints those lines again (at least once, never lost).
  std::expected<void, StoreError> mark(std::int64_t id) {
    unmarked_.push_back(id);
    return {};
  }

  std::expected<void, StoreError> flush_marks() {
    if (unmarked_.empty())
      return {};
    auto taken = mark_delivered(spool_, unmarked_, unix_now());
    unmarked_.clear();
    printed_ids_.clear();
    if (!taken)
      return std::unexpected(taken.error());
    return {};
  }

  DrainResult marked() {
    if (auto flushed = flush_marks(); !flushed)
      return failed(flushed.error());
    return result_;
  }

  DrainResult finished() {
    if (result_.left_unread > 0 && options_.name_left_unread)
      sink_.note(left_unread_notice(result_.left_unread, result_.largest_left));
    if (options_.mode == DrainMode::Consume && options_.apply_retention) {
      const std::int64_t cutoff = unix_now() - std::int64_t{options_.keep_days} * kSecondsPerDay;
      if (auto deleted = delete_delivered_before(spool_, cutoff); !deleted)
        return failed(deleted.error());
    }
    return result_;
  }

  DrainResult failed(const StoreError& error) {
    // What was printed is marked if the spool still takes it.
    (void)flush_marks();
    result_.error = error;
    // The marker was taken down for this drain; what it stood for is still
    // there.
    if (options_.mode == DrainMode::Consume) {
      if (options_.held)
        (void)options_.held->write_empty_marker(perch_.has_messages_file().filename());
      else
        mark_has_messages(perch_);
    }
    return result_;
  }

  const Perch& perch_;
  MessageSink& sink_;
  const DrainOptions& options_;
  SqliteDb& spool_;
  DrainResult result_;
  std::vector<std::int64_t> unmarked_;  // printed or dropped, not yet marked
  std::set<std::string> printed_ids_;   // message ids printed in this batch
};

}  // namespace

std::string left_unread_notice(std::size_t count, std::int64_t largest_bytes) {
  return std::to_string(count) + (count == 1 ? " message of " : " messages of up to ") +
         size_text(largest_bytes) + " left unread: raise --max-bytes";
}

DrainResult drain_spool(const Perch& perch, MessageSink& sink, const DrainOptions& options) {
  std::optional<SqliteDb> own_spool;
  std::optional<SqliteDb>& spool = options.kept_spool ? *options.kept_spool : own_spool;
  if (!spool) {
    auto opened = open_spool(perch, MissingPerch::Refuse);
    if (!opened) {
      DrainResult result;
      result.error = opened.error();
      return result;
    }
    spool.emplace(std::move(*opened));
    // Marks are many and small; like the listener's journal, a killed
    // process keeps them, and a power cut can at worst print a line again.
    (void)spool->execute("PRAGMA synchronous=NORMAL");
  }
  if (options.mode == DrainMode::Consume) {
    if (options.held)
      (void)options.held->remove_file(perch.has_messages_file().filename());
    else
      remove_file(perch.has_messages_file());
  }
  auto result = Drain(perch, sink, options, *spool).run();
  if (result.error)
    spool.reset();
  return result;
}

DrainResult drain_spool(const Perch& perch, MessageSink& sink, DrainMode mode,
                        std::uint32_t max_bytes, const std::function<bool()>& stop) {
  return drain_spool(perch, sink,
                     DrainOptions{mode, max_bytes, kDefaultKeepDays, true, true, stop});
}

}  // namespace kiv
