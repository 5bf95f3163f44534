#include "os/tcp.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/loopback_listener.h"
#include "wire/frame.h"

namespace kiv {
namespace {

using test_support::LoopbackListener;

SocketAddress loopback(std::uint16_t port) {
  return parse_socket_address("127.0.0.1:" + std::to_string(port)).value();
}

TEST(TcpStream, ARefusedConnectIsAnError) {
  const auto stream =
      TcpStream::connect(loopback(test_support::refused_port()), std::chrono::seconds(2));
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), std::errc::connection_refused);
}

TEST(TcpStream, AConnectThatIsNotAnsweredEndsAtTheLimit) {
  // With the backlog full and nobody accepting, the system leaves further
  // handshakes unanswered, which looks to the client like a silent host.
  LoopbackListener listener(LoopbackListener::Mode::ReadAll, false, 0);
  std::vector<TcpStream> queued;
  std::optional<std::error_code> failure;
  for (int attempt = 0; attempt < 16 && !failure; ++attempt) {
    auto stream = TcpStream::connect(loopback(listener.port()), std::chrono::milliseconds(200));
    if (stream) {
      queued.push_back(std::move(*stream));
    } else {
      failure = stream.error();
    }
  }
  ASSERT_TRUE(failure) << "every connection was taken";
  EXPECT_EQ(*failure, std::errc::timed_out);
}

TEST(TcpStream, WritingToAClosedPeerIsAnErrorNotASignal) {
  LoopbackListener listener(LoopbackListener::Mode::CloseAtOnce);
  listener.serve();
  auto stream = TcpStream::connect(loopback(listener.port()), std::chrono::seconds(2));
  ASSERT_TRUE(stream);
  listener.finish();
  // The first writes may still be taken by the system; the peer's reset
  // turns a later one into an error (without MSG_NOSIGNAL: SIGPIPE).
  const std::string chunk(64 * 1024, 'x');
  std::expected<void, std::error_code> written;
  for (int i = 0; i < 1000 && written; ++i) {
    written = stream->write_all(chunk, std::chrono::seconds(5));
  }
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error() == std::errc::broken_pipe ||
              written.error() == std::errc::connection_reset)
      << written.error().message();
  EXPECT_FALSE(write_message(*stream, "a", "b"));
}

TEST(TcpStream, AWriteGivesUpWhenThePeerTakesNothingForTheStallLimit) {
  LoopbackListener listener(LoopbackListener::Mode::NeverRead);
  listener.serve();
  auto stream = TcpStream::connect(loopback(listener.port()), std::chrono::seconds(2));
  ASSERT_TRUE(stream);
  // Far more than the socket buffers of both ends hold (the listener keeps
  // its own small).
  const std::string bytes(std::size_t{16} << 20, 'x');
  const auto written = stream->write_all(bytes, std::chrono::milliseconds(300));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::timed_out);
  stream->abort();
  EXPECT_TRUE(listener.finish().reset);
}

TEST(TcpStream, ASlowReaderThatKeepsTakingBytesGetsAWriteLongerThanTheStallLimit) {
  // The reader takes 1 MiB at a time and pauses 100 ms, behind a small
  // receive buffer: the whole write takes several stall limits, while no
  // single wait comes near one.
  LoopbackListener listener(LoopbackListener::Mode::ReadSlowly);
  listener.serve();
  auto stream = TcpStream::connect(loopback(listener.port()), std::chrono::seconds(2));
  ASSERT_TRUE(stream);
  std::string bytes(std::size_t{16} << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 + (i >> 20));
  const auto written = stream->write_all(bytes, std::chrono::milliseconds(1000));
  ASSERT_TRUE(written) << written.error().message();
  stream->close();
  EXPECT_TRUE(listener.finish().bytes == bytes);
}

}  // namespace
}  // namespace kiv
