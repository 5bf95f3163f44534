#include "agent/spool_drain.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "home/clock.h"
#include "os/file_io.h"
#include "storage/spool.h"
#include "storage/spool_reader.h"

namespace kiv {
namespace {

// A batch is a few hundred rows or a few MiB, whichever comes first, so a
// huge spool is drained in steps of bounded memory.
constexpr std::size_t kBatchRows = 256;
constexpr std::size_t kBatchBytes = 4 << 20;

bool showable(const std::optional<std::string>& text) {
  return text && is_valid_utf8(*text);
}

}  // namespace

DrainResult drain_spool(const Perch& perch, MessageSink& sink, DrainMode mode,
                        std::uint32_t max_bytes, const std::function<bool()>& stop,
                        const DirHandle* held, std::size_t max_messages) {
  DrainResult result;
  if (mode == DrainMode::Consume) {
    if (held) {
      held->remove_file(perch.has_messages_file().filename());
    } else {
      remove_file(perch.has_messages_file());
    }
  }
  auto spool = open_spool(perch, MissingPerch::Refuse);
  if (!spool) {
    result.error = spool.error();
    return result;
  }
  std::int64_t after_id = 0;
  while ((!stop || !stop()) && result.printed < max_messages) {
    const std::size_t rows = std::min(kBatchRows, max_messages - result.printed);
    auto batch = read_pending_batch(*spool, unix_now(), {after_id, rows, max_bytes, kBatchBytes});
    if (!batch) {
      result.error = batch.error();
      return result;
    }
    if (batch->empty()) {
      return result;
    }
    std::vector<std::int64_t> handled;
    handled.reserve(batch->size());
    for (const auto& row : *batch) {
      if (!showable(row.from) || !showable(row.body)) {
        sink.note("dropped spool message " + std::to_string(row.id) +
                  ": its sender or body is not UTF-8 text of at most " + std::to_string(max_bytes) +
                  " bytes");
        ++result.dropped;
      } else {
        const ReceivedMessage message{*row.from, *row.body,      Via::Spool,
                                      row.id,    row.created_at, unix_now()};
        if (!sink.deliver(message)) {
          result.output_failed = true;
          break;
        }
        ++result.printed;
      }
      handled.push_back(row.id);
      after_id = row.id;
    }
    if (mode == DrainMode::Consume) {
      if (auto marked = mark_delivered(*spool, handled, unix_now()); !marked) {
        result.error = marked.error();
        return result;
      }
    }
    if (result.output_failed) {
      return result;
    }
  }
  return result;
}

}  // namespace kiv
