// What the tests of `murl listen` as a real process share: a temporary
// kiv home, murl run against it, raw connections for what murl never sends,
// and a look at alice's spool.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/murl_fixture.h"
#include "storage/spool.h"
#include "support/background_process.h"
#include "support/loopback_socket.h"
#include "support/registry_rows.h"
#include "support/run_process.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv::listen_e2e {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::agent_ids;
using test_support::BackgroundProcess;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempHome;
namespace loopback = test_support::loopback;

using test_support::kWait;

// Most significant byte first, each cast keeping only the low 8 bits: 12 becomes 00 00 00 0c, the
// prefix a test puts before a 12-byte frame. The result is 4 bytes long even for 0, as the braces
// list characters and zeros count.
inline std::string length_bytes(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// A raw connection to the listener, to send what murl never would.
class RawClient {
 public:
  // A failed connection is recorded but doesn't stop the test, since gtest's ASSERT macros can't
  // be used in a constructor.
  explicit RawClient(std::uint16_t port) : socket_(loopback::connect_to_loopback(port)) {
    EXPECT_NE(socket_, loopback::kNoSocket);
  }
  // Closing here lets a test hang up in mid-frame by ending the client's scope. Copying is deleted
  // because two owners would close one socket twice.
  ~RawClient() { loopback::close_socket(socket_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(std::string_view bytes) { EXPECT_TRUE(loopback::send_bytes(socket_, bytes)); }
  bool closed_by_listener(std::chrono::milliseconds limit) {
    // End of stream also makes a socket readable, so a timeout here means the connection is still
    // open. A limit of 0ms asks only about this moment.
    if (!loopback::readable(socket_, limit))
      return false;
    char byte;
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed. A byte that does arrive is consumed.
    return loopback::receive(socket_, &byte, 1) <= 0;
  }

 private:
  loopback::Socket socket_;
};

class ListenE2eTest : public ::testing::Test {
 protected:
  std::unique_ptr<BackgroundProcess> listen(std::vector<std::string> args) {
    args.insert(args.begin(), {MURL_EXE, "listen"});
    return std::make_unique<BackgroundProcess>(args, home_.child_env());
  }
  // Starts `murl listen --json alice` and waits until it says it listens.
  std::unique_ptr<BackgroundProcess> listening_alice() {
    auto listener = listen({"--json", "alice"});
    // This line also carries the port, so once the wait succeeds port_of can parse it.
    EXPECT_TRUE(listener->wait_for_err("listening as alice at 127.0.0.1:", kWait))
        << listener->err();
    return listener;
  }
  static std::uint16_t port_of(const BackgroundProcess& listener) {
    const auto err = listener.err();
    const auto at = err.find("127.0.0.1:");
    return static_cast<std::uint16_t>(std::stoi(err.substr(at + 10)));
  }

  RunResult murl(std::vector<std::string> args, RunOptions options = {}) const {
    // Replaces any timeout the caller set.
    options.timeout = kWait;
    return test_support::run_murl(home_, std::move(args), std::move(options));
  }
  void send(const std::string& from, const std::string& body, const std::string& status) {
    const auto sent = murl({"send", "--from", from, "alice", body});
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    // Compares the whole output, so extra text after the id fails too.
    EXPECT_EQ(sent.out, status + " alice\n");
  }

  // Needs a listener started with --json: parse throws on any other line.
  static std::vector<json> lines_of(const BackgroundProcess& listener) {
    std::vector<json> lines;
    for (const auto& line : listener.out_lines())
      lines.push_back(json::parse(line));
    return lines;
  }

  Perch perch() const { return home_.kiv_home().perch("alice").value(); }
  std::int64_t pending() const {
    // A failed count becomes -1, so it can't pass for an empty spool.
    return spool_pending_count(perch(), MissingPerch::Refuse).value_or(-1);
  }
  // A listener marks rows delivered just after it printed them.
  bool pending_drops_to_zero() const {
    // Call this after the expected lines were printed; earlier, zero may only mean that nothing
    // has been journaled yet.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (pending() != 0) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // gtest builds a fresh fixture for each test, so no spool or registry carries over.
  TempHome home_{"kiv"};
};

}  // namespace kiv::listen_e2e
