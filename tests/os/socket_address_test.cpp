/*
 * Checks that socket addresses are read from numeric text alone and written back in the same form.
 * Accepted text yields a family, address bytes, port and scope id; names, missing or out-of-range
 * parts and stray characters yield nullopt. The last test feeds parsed addresses to the formatter
 * and expects the original text.
 */
#include "os/socket_address.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(SocketAddress, NumericForms) {
  auto v4 = parse_socket_address("192.168.1.20:8080");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->family, SocketAddress::Family::V4);
  EXPECT_EQ((std::array<std::uint8_t, 4>{v4->ip[0], v4->ip[1], v4->ip[2], v4->ip[3]}),
            (std::array<std::uint8_t, 4>{192, 168, 1, 20}));
  EXPECT_EQ(v4->port, 8080);

  auto v6 = parse_socket_address("[::1]:65535");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->family, SocketAddress::Family::V6);
  EXPECT_EQ(v6->ip[15], 1);
  EXPECT_EQ(v6->port, 65535);
  EXPECT_EQ(v6->scope_id, 0u);

  // The scope id may fill all 32 bits, and port 0 is accepted.
  auto scoped = parse_socket_address("[fe80::1%4294967295]:0");
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->ip[0], 0xfe);
  EXPECT_EQ(scoped->scope_id, 4294967295u);
  EXPECT_EQ(scoped->port, 0);

  // The IPv4 part of a mapped address takes bytes 12 to 15 of the 16.
  auto mapped = parse_socket_address("[::ffff:127.0.0.1]:9");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->ip[12], 127);
}

TEST(SocketAddress, EverythingElseIsRefusedWithoutALookup) {
  const std::string cases[] = {
      "",
      "localhost:80",
      "example.com:80",
      "127.0.0.1",
      "127.0.0.1:",
      "127.0.0.1:65536",
      "127.0.0.1:-1",
      "127.0.0.1:+80",
      "127.0.0.1:8O",
      " 127.0.0.1:80",
      "127.0.0.1:80 ",
      "1.2.3:80",
      "1.2.3.256:80",
      "01.2.3.4:80",
      "1.2.3.4%1:80",
      "::1:80",
      "[::1]",
      "[::1]:",
      "[::1:80",
      "::1]:80",
      "[127.0.0.1]:80",
      "[fe80::1%eth0]:80",
      "[fe80::1%]:80",
      "[fe80::1%4294967296]:80",
      "[::1]x:80",
      std::string("127.0.0.1\0junk:80", 17),
      "[localhost]:80",
  };
  for (const auto& text : cases) {
    EXPECT_EQ(parse_socket_address(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(SocketAddressText, FormatsWhatParsesBack) {
  for (const char* text :
       {"127.0.0.1:0", "10.1.2.3:65535", "[::1]:7000", "[fe80::1%3]:80", "[::ffff:127.0.0.1]:9"}) {
    SCOPED_TRACE(text);
    const auto address = parse_socket_address(text);
    ASSERT_TRUE(address);
    EXPECT_EQ(format_socket_address(*address), text);
  }
}

}  // namespace
}  // namespace kiv
