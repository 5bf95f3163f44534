// Where received messages go: one line each through the program's line
// writer (line_writer.h), flushed at once so a consumer reading a pipe sees
// every message as it comes; and one notice per dropped input or other
// problem.
//
// Once a write to the output fails (the reader went away, a full disk),
// the sink says so and refuses every later message, so that a caller marks
// nothing as delivered that nobody could have read.
//
// Thread safety: any thread may call it; a mutex keeps lines whole and in
// one order, and the writer is called under it.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "agent/line_writer.h"
#include "agent/received_message.h"

namespace kiv {

class MessageSink {
 public:
  // Lines go to `writer`, which outlives the sink.
  MessageSink(LineWriter& writer, OutputForm form) : writer_(writer), form_(form) {}
  // Lines go to two stdio streams, notices marked "murl: ", for programs
  // without a writer of their own.
  MessageSink(std::FILE* out, std::FILE* notes, OutputForm form)
      : owned_(std::make_unique<StdioLineWriter>(out, notes, "murl: ")),
        writer_(*owned_),
        form_(form) {}

  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;

  // Writes and flushes the message's line; false when it did not reach the
  // output (now or earlier).
  bool deliver(const ReceivedMessage& message);

  // A notice: a drop or a problem.
  void note(std::string_view text);
  // `text` for people, as it is.
  void announce(std::string_view text);

  bool failed() const;
  // The errno of the output's first failed write (EIO when the system gave
  // none), or 0.
  int output_error() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<LineWriter> owned_;
  LineWriter& writer_;
  OutputForm form_;
  int error_ = 0;
};

}  // namespace kiv
