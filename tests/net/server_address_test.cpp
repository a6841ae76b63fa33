/*
 * Checks how a typed server address becomes an endpoint. Accepted text replaces the host and port
 * of a given endpoint and leaves its certificate file alone; rejected text throws
 * std::invalid_argument instead of falling back to the given endpoint. The two tables mark the
 * border between both outcomes for names, IPv4 and bracketed IPv6.
 */
#include "net/server_address.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tarnwick {
namespace {

TEST(ServerAddress, ParseServerAddressTakesHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
  };
  // The brackets around an IPv6 address separate it from the port and are not part of the
  // resulting host.
  const Case cases[] = {
      {"board.example.org", "board.example.org", 443},
      {"board.example.org:8443", "board.example.org", 8443},
      {"localhost:1", "localhost", 1},
      {"127.0.0.1:65535", "127.0.0.1", 65535},
      {"[::1]", "::1", 443},
      {"[::1]:8443", "::1", 8443},
      {"a-b.c9", "a-b.c9", 443},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The starting port 1234 differs from 443 to show that an address without a port gets 443, not
    // the old value.
    const Endpoint endpoint = parse_server_address(c.text, Endpoint{"old", 1234, "/ca.pem"});
    EXPECT_EQ(endpoint.host, c.host);
    EXPECT_EQ(endpoint.port, c.port);
    EXPECT_EQ(endpoint.ca_file, "/ca.pem");
  }
}

TEST(ServerAddress, ParseServerAddressRejectsBadValues) {
  // Port 65536 would wrap to 0 in 16 bits and 123456 to 57920, so the range must be checked before
  // narrowing.
  for (const char* text : {"",
                           ":443",
                           "host:",
                           "host:0",
                           "host:65536",
                           "host:+80",
                           "host:80a",
                           "host:123456",
                           "https://host",
                           "host/path",
                           "user@host",
                           "bad host",
                           "-host",
                           "host-",
                           "a..b",
                           "host.",
                           "::1",
                           "[::1",
                           "[::1]x",
                           "[::1]:",
                           "[host]",
                           "[1.2.3.4]",
                           "999.1.1.1",
                           "1.2.3",
                           "host\r\nX: y",
                           "h\xC3\xA9st",
                           "[fe80::1%eth0]"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_server_address(text, Endpoint{}), std::invalid_argument);
  }
  // A DNS label may have at most 63 characters; this one has 64.
  EXPECT_THROW(parse_server_address(std::string(64, 'a') + ".com", Endpoint{}),
               std::invalid_argument);
}

}  // namespace
}  // namespace tarnwick
