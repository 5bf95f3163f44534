/*
 * Turns messages into lines and passes them, like notices and announcements, to one writer under a
 * shared mutex.
 */
#include "agent/message_sink.h"

#include <string>

namespace kiv {

bool MessageSink::deliver(const ReceivedMessage& message) {
  const std::string line = message_line(message, form_);
  std::lock_guard lock(mutex_);
  // Once set, the error is neither cleared nor overwritten, so output_error() keeps the first
  // failure's errno.
  if (error_ != 0) {
    return false;
  }
  error_ = writer_.write_message(line);
  return error_ == 0;
}

void MessageSink::note(std::string_view text) {
  std::lock_guard lock(mutex_);
  writer_.write_notice(text);
}

void MessageSink::announce(std::string_view text) {
  std::lock_guard lock(mutex_);
  writer_.write_announcement(text);
}

bool MessageSink::failed() const {
  return output_error() != 0;
}

int MessageSink::output_error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace kiv
