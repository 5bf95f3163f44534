// Where the agent side's lines go. The program that runs an agent gives it
// a writer: murl's front writes through its own checked streams and marks
// notices with its own prefix; tests give writers of their own.
//
// Thread safety: a MessageSink calls its writer under its own mutex, one
// call at a time; a writer needs no lock of its own for that.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace kiv {

class LineWriter {
 public:
  virtual ~LineWriter() = default;

  // Writes one message line (its line feed included) and flushes it, so a
  // reader of a pipe sees it now. Returns 0, or the errno of the failure
  // (EIO when the system gave none).
  virtual int write_message(std::string_view line) = 0;
  // A notice about a drop or a problem, without a line feed; the writer
  // marks it as its program's. A notice that cannot be written is lost.
  virtual void write_notice(std::string_view text) = 0;
  // A line for people as it is (without a line feed), e.g. where the agent
  // listens.
  virtual void write_announcement(std::string_view text) = 0;
};

// Messages on `out`, notices and announcements on `notes`, notices after
// `notice_prefix`; each line flushed at once.
class StdioLineWriter final : public LineWriter {
 public:
  StdioLineWriter(std::FILE* out, std::FILE* notes, std::string notice_prefix)
      : out_(out), notes_(notes), notice_prefix_(std::move(notice_prefix)) {}

  int write_message(std::string_view line) override;
  void write_notice(std::string_view text) override;
  void write_announcement(std::string_view text) override;

 private:
  void write_note_line(std::string line);

  std::FILE* out_;
  std::FILE* notes_;
  std::string notice_prefix_;
};

}  // namespace kiv
