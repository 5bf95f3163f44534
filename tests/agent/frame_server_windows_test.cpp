// The frame server on Winsock over loopback, run under Windows or Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent/frame_server.h"
#include "agent/message_sink.h"
#include "os/server_socket.h"
#include "os/tcp.h"
#include "wire/frame.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh directory under the temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // The process id keeps concurrent runs apart, and the tick count keeps a later process that
    // reuses the id off an old directory.
    path_ = fs::temp_directory_path() / ("kiv-agent-test-" + std::to_string(GetCurrentProcessId()) +
                                         "-" + std::to_string(GetTickCount64()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, which from a
    // destructor would end the process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_all(const fs::path& file) {
  // Binary mode stops Windows from translating line endings, so the text compared is byte for byte
  // what was written.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AgentWindows, FrameServerServesLoopbackConnections) {
  TempDir dir;
  std::FILE* out = _wfopen((dir.path() / "out.txt").c_str(), L"wb");
  std::FILE* notes = _wfopen((dir.path() / "notes.txt").c_str(), L"wb");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(notes, nullptr);
  {
    // The inner block ends the sink's life before the two streams it was given are closed.
    MessageSink sink(out, notes, OutputForm::Human);
    // Port 0 lets the system pick a free port; the address must be read back before the listener
    // is moved into the server thread.
    auto listener = ServerSocket::listen(*parse_socket_address("127.0.0.1:0"));
    ASSERT_TRUE(listener) << listener.error().message();
    const auto address = listener->local_address().value();
    std::atomic<bool> closing{false};
    // The journal prints what it is given: the output shows what was taken.
    const FrameJournal journal = [&](std::span<const IncomingFrame> frames) {
      for (const auto& f : frames)
        sink.deliver({f.from, f.body, Via::Direct, std::nullopt, std::nullopt, 0});
      return true;
    };
    std::thread server([&, l = std::move(*listener)]() mutable {
      EXPECT_TRUE(serve_frames(
          std::move(l), {.max_bytes = 64}, sink, [&] { return closing.load(); }, "alice", journal));
    });
    // A stalled connection does not hold up the good ones.
    auto stalled = TcpStream::connect(address, 2s);
    ASSERT_TRUE(stalled);
    // Two bytes are only half of the four-byte length prefix, and the stream stays in scope until
    // after the join. The explicit size is needed because the literal starts with a NUL.
    ASSERT_TRUE(stalled->write_all(std::string("\0\0", 2), kFrameStallLimit));
    for (const char* body : {"one", "two\nlines"}) {
      auto stream = TcpStream::connect(address, 2s);
      ASSERT_TRUE(stream);
      ASSERT_TRUE(write_message(*stream, "bob", body));
    }
    auto oversized = TcpStream::connect(address, 2s);
    ASSERT_TRUE(oversized);
    // Its first payload bytes show a plain frame, judged by its length.
    ASSERT_TRUE(oversized->write_all(std::string("\0\0\0\x41", 4) + "plain", kFrameStallLimit));
    // Gives the server time to take the frames before closing is set.
    std::this_thread::sleep_for(500ms);
    closing = true;
    server.join();
  }
  // Closing flushes what stdio still buffers, so the files must be closed before they are read
  // back.
  std::fclose(out);
  std::fclose(notes);
  const auto text = read_all(dir.path() / "out.txt");
  EXPECT_NE(text.find("bob: one\n"), std::string::npos) << text;
  // The newline in the body comes out as a backslash and an n, keeping the message on one line.
  EXPECT_NE(text.find("bob: two\\nlines\n"), std::string::npos) << text;
  const auto dropped = read_all(dir.path() / "notes.txt");
  EXPECT_NE(dropped.find("frame of 65 bytes is above the limit of 64"), std::string::npos)
      << dropped;
}

}  // namespace
}  // namespace kiv
