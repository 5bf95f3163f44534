// Where received messages go: one line each on standard output, flushed at
// once so a consumer reading a pipe sees every message as it comes; and
// one line per dropped input or other notice on standard error.
//
// Once a write to the output fails (the reader went away, a full disk),
// the sink says so and refuses every later message, so that a caller marks
// nothing as delivered that nobody could have read.
//
// Thread safety: any thread may call it; a mutex keeps lines whole and in
// one order.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

#include "agent/received_message.h"

namespace kiv {

class MessageSink {
 public:
  MessageSink(std::FILE* out, std::FILE* notes, OutputForm form)
      : out_(out), notes_(notes), form_(form) {}

  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;

  // Writes and flushes the message's line; false when it did not reach the
  // output (now or earlier).
  bool deliver(const ReceivedMessage& message);

  // "murl: " + `text` on its own line on the notes stream: a drop or a
  // problem.
  void note(std::string_view text);
  // `text` as it is, on its own line on the notes stream.
  void announce(std::string_view text);

  bool failed() const;
  // The errno of the output's first failed write (EIO when the system gave
  // none), or 0.
  int output_error() const;

 private:
  mutable std::mutex mutex_;
  std::FILE* out_;
  std::FILE* notes_;
  OutputForm form_;
  void write_note(std::string line);
  int error_ = 0;
};

}  // namespace kiv
