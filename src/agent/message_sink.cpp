#include "agent/message_sink.h"

#include <cerrno>
#include <string>

namespace kiv {

bool MessageSink::deliver(const ReceivedMessage& message) {
  const std::string line = message_line(message, form_);
  std::lock_guard lock(mutex_);
  if (error_ != 0) {
    return false;
  }
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fflush(out_) != 0) {
    error_ = errno != 0 ? errno : EIO;
  }
  return error_ == 0;
}

void MessageSink::note(std::string_view text) {
  write_note("murl: " + std::string(text));
}

void MessageSink::announce(std::string_view text) {
  write_note(std::string(text));
}

void MessageSink::write_note(std::string line) {
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  // A notice that cannot be written is lost; messages are what must not be.
  (void)std::fwrite(line.data(), 1, line.size(), notes_);
  (void)std::fflush(notes_);
}

bool MessageSink::failed() const {
  return output_error() != 0;
}

int MessageSink::output_error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace kiv
