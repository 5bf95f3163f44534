#include "agent/line_writer.h"

#include <cerrno>

namespace kiv {

int StdioLineWriter::write_message(std::string_view line) {
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fflush(out_) != 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

void StdioLineWriter::write_notice(std::string_view text) {
  write_note_line(notice_prefix_ + std::string(text));
}

void StdioLineWriter::write_announcement(std::string_view text) {
  write_note_line(std::string(text));
}

void StdioLineWriter::write_note_line(std::string line) {
  line.push_back('\n');
  // A notice that cannot be written is lost; messages are what must not be.
  (void)std::fwrite(line.data(), 1, line.size(), notes_);
  (void)std::fflush(notes_);
}

}  // namespace kiv
