// The address a request is counted against: the client behind a proxy, and the key that groups
// one client's IPv6 addresses.
#include "server/client_address.h"

#include <gtest/gtest.h>

#include "server/leaderboard_api.h"

namespace tarnwick::server {
namespace {

TEST(AddressKey, GroupsIPv6ByItsSlash64AndReadsMappedAddressesAsIPv4) {
  const struct {
    std::string address, key;
  } cases[] = {
      // Two addresses of one /64 share a key; the neighbouring /64 has its own.
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:fffe", "2001:db8:1:2::/64"},
      {"2001:0DB8:0001:0002:0:0:0:0", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"2001:db8:1:1:ffff::", "2001:db8:1:1::/64"},
      {"[2001:db8:1:2::9]", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      // IPv4, plain or mapped into IPv6, is one address each.
      {"::ffff:192.0.2.1", "192.0.2.1"},
      {"::FFFF:c000:0201", "192.0.2.1"},
      {"192.0.2.1", "192.0.2.1"},
      {"192.0.2.2", "192.0.2.2"},
      // Text that is not an address is its own key.
      {"-", "-"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(address_key(c.address), c.key) << c.address;
}

TEST(ParseAddress, AcceptsOnlyOneWholeAddress) {
  const struct {
    std::string text;
    std::optional<std::string> address;
  } cases[] = {
      {"198.51.100.7", "198.51.100.7"},
      {"2001:DB8::A", "2001:db8::a"},
      {"[2001:db8::a]", "2001:db8::a"},
      {"::ffff:198.51.100.7", "198.51.100.7"},
      {"", std::nullopt},
      {"unknown", std::nullopt},
      {"198.51.100.7:8080", std::nullopt},
      {"198.51.100", std::nullopt},
      {"198.51.100.256", std::nullopt},
      {"2001:db8::a%eth0", std::nullopt},
      {"[2001:db8::a", std::nullopt},
      {"198.51.100.7 ", std::nullopt},
      {std::string("198.51.100.7\0", 13), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_address(c.text), c.address) << c.text;
}

TEST(ClientAddress, BehindAProxyTheLastEntryOfAllLinesIfItIsAnAddress) {
  const std::string peer = "127.0.0.1";
  const struct {
    std::vector<std::string_view> lines;
    std::string client;
  } cases[] = {
      {{}, peer},
      {{"198.51.100.1"}, "198.51.100.1"},
      {{"203.0.113.9, 198.51.100.1"}, "198.51.100.1"},
      {{" 203.0.113.9 ,\t198.51.100.1 "}, "198.51.100.1"},
      // A proxy that adds a line of its own leaves the client's forged line first.
      {{"203.0.113.9", "198.51.100.1"}, "198.51.100.1"},
      {{"203.0.113.9, 203.0.113.10", "198.51.100.1"}, "198.51.100.1"},
      {{"198.51.100.1", "2001:db8::5"}, "2001:db8::5"},
      {{"::ffff:198.51.100.1"}, "198.51.100.1"},
      // What is not an address counts against the peer, whatever came before it.
      {{"198.51.100.1", "unknown"}, peer},
      {{"198.51.100.1", ""}, peer},
      {{"198.51.100.1,"}, peer},
      {{"198.51.100.1, <script>"}, peer},
      {{"198.51.100.1:443"}, peer},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto line : c.lines) joined += "[" + std::string(line) + "]";
    EXPECT_EQ(client_address(peer, c.lines, true), c.client) << joined;
    EXPECT_EQ(client_address(peer, c.lines, false), peer) << joined;
  }
}

TEST(JsonMediaType, AnyCaseWithParametersAndNothingElse) {
  const struct {
    std::string type;
    bool json;
  } cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON;charset=UTF-8", true},
      {" application/json ", true},
      {"text/plain", false},
      {"text/plain; charset=application/json", false},
      {"application/x-www-form-urlencoded", false},
      {"multipart/form-data; boundary=x", false},
      {"application/jsonp", false},
      {"application/json-seq", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_json_media_type(c.type), c.json) << c.type;
}

}  // namespace
}  // namespace tarnwick::server
