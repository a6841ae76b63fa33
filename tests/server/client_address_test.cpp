// The address a request is counted against: the client behind a proxy, and the key that groups
// one client's IPv6 addresses.
#include "server/client_address.h"

#include <gtest/gtest.h>

#include "server/leaderboard_api.h"

namespace tarnwick::server {
namespace {

// A /64 keeps the first four groups of an IPv6 address and drops the rest, so `::1`, whose first
// four groups are zero, becomes `::/64`. A mapped address gives the plain IPv4 text in either
// spelling: in `::FFFF:c000:0201`, c000 is 192.0 and 0201 is 2.1. Without that, one IPv4 client
// could count under two keys.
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

// An accepted address comes back in one normal form: lower case, without brackets, and as IPv4
// when mapped. A port, a zone, a lone bracket or a trailing space makes the whole text fail
// instead of being cut off. The last row needs the explicit length 13, twelve characters and a
// NUL; built from a plain literal it would end at the NUL and equal the valid first row.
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
  const TrustedProxies loopback(true, {});
  const TrustedProxies chain(true, {"10.0.0.0/8", "2001:db8:ffff::/48"});
  const struct {
    std::vector<std::string_view> lines;
    std::string client;
    std::string through_chain;  // when 10.0.0.0/8 and 2001:db8:ffff::/48 are proxies too
  } cases[] = {
      {{}, peer, peer},
      {{"198.51.100.1"}, "198.51.100.1", "198.51.100.1"},
      {{"203.0.113.9, 198.51.100.1"}, "198.51.100.1", "198.51.100.1"},
      {{" 203.0.113.9 ,\t198.51.100.1 "}, "198.51.100.1", "198.51.100.1"},
      // A proxy that adds a line of its own leaves the client's forged line first.
      {{"203.0.113.9", "198.51.100.1"}, "198.51.100.1", "198.51.100.1"},
      {{"203.0.113.9, 203.0.113.10", "198.51.100.1"}, "198.51.100.1", "198.51.100.1"},
      {{"198.51.100.1", "2001:db8::5"}, "2001:db8::5", "2001:db8::5"},
      {{"::ffff:198.51.100.1"}, "198.51.100.1", "198.51.100.1"},
      // Through trusted proxies the client is the entry before the last of them.
      {{"198.51.100.1, 10.1.2.3"}, "10.1.2.3", "198.51.100.1"},
      {{"203.0.113.9, 198.51.100.1", "10.1.2.3, 2001:db8:ffff:1::7"},
       "2001:db8:ffff:1::7",
       "198.51.100.1"},
      {{"10.9.9.9, 10.1.2.3"}, "10.1.2.3", "10.9.9.9"},
      {{"127.0.0.1"}, "127.0.0.1", "127.0.0.1"},
      // What is not an address counts against the last trusted address before it.
      {{"198.51.100.1", "unknown"}, peer, peer},
      {{"198.51.100.1", ""}, peer, peer},
      {{"198.51.100.1,"}, peer, peer},
      {{"198.51.100.1, <script>"}, peer, peer},
      {{"198.51.100.1:443"}, peer, peer},
      {{"unknown, 10.1.2.3"}, "10.1.2.3", "10.1.2.3"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The brackets keep the line borders visible in a failure message: two lines print as
    // `[a][b]`, one line with two entries as `[a, b]`.
    for (const auto line : c.lines) joined += "[" + std::string(line) + "]";
    EXPECT_EQ(client_address(peer, c.lines, loopback), c.client) << joined;
    EXPECT_EQ(client_address(peer, c.lines, chain), c.through_chain) << joined;
    // Default-constructed proxies cover nothing, not even the loopback, so the forwarded lines are
    // ignored.
    EXPECT_EQ(client_address(peer, c.lines, TrustedProxies()), peer) << joined;
    // A peer that is no proxy is the client, whatever it forwards.
    EXPECT_EQ(client_address("192.0.2.10", c.lines, chain), "192.0.2.10") << joined;
  }
}

TEST(TrustedProxies, TheLoopbackAndTheGivenRangesBehindAProxyOnly) {
  const TrustedProxies none;
  const TrustedProxies loopback(true, {});
  const TrustedProxies given(true, {"192.0.2.20", "10.0.0.0/8", "2001:db8:ffff::/48", "::/0"});
  const struct {
    std::string address;
    bool by_loopback, by_given;
  } cases[] = {
      {"127.0.0.1", true, true},        {"127.9.8.7", true, true},   {"::1", true, true},
      {"::ffff:127.0.0.1", true, true}, {"192.0.2.20", false, true}, {"192.0.2.21", false, false},
      {"10.255.0.1", false, true},      {"11.0.0.1", false, false},  {"2001:db8::1", false, true},
      {"not an address", false, false}, {"128.0.0.1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(none.trusts(c.address)) << c.address;
    EXPECT_EQ(loopback.trusts(c.address), c.by_loopback) << c.address;
    EXPECT_EQ(given.trusts(c.address), c.by_given) << c.address;
  }
  // With false as the first argument even a listed range has no effect.
  EXPECT_FALSE(TrustedProxies(false, {"192.0.2.20"}).trusts("192.0.2.20"));
  // The prefix length may be at most 32 for IPv4 and 128 for IPv6, and must be a whole number with
  // nothing after it. A host name is not resolved but refused.
  for (const char* bad :
       {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8x", "example.org", "10.0.0.0/-1", ""}) {
    // The same texts must fail both ways: range_problem reports them in its return value, the
    // constructor throws.
    EXPECT_NE(range_problem(bad), std::nullopt) << bad;
    EXPECT_THROW(TrustedProxies(true, {bad}), std::invalid_argument) << bad;
  }
  // Zero is the lowest valid length.
  EXPECT_EQ(range_problem("10.0.0.0/0"), std::nullopt);
}

TEST(NetworkKey, AnIPv4Slash24OrAnIPv6Slash48AndThePrefixesOfABudget) {
  const struct {
    std::string address, network;
  } cases[] = {
      {"192.0.2.1", "192.0.2.0/24"},
      {"192.0.2.254", "192.0.2.0/24"},
      {"::ffff:192.0.3.1", "192.0.3.0/24"},
      {"2001:db8:1:2::1", "2001:db8:1::/48"},
      {"2001:db8:1:ffff:1::", "2001:db8:1::/48"},
      {"2001:db8:1:2::/64", "2001:db8:1::/48"},  // a client's key
      {"2001:db8:2::1", "2001:db8:2::/48"},
      {"-", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(network_key(c.address), c.network) << c.address;

  // The fourth group 2a3 is 02a3 in full; a /56 keeps only its upper eight bits, hence 200. The
  // keys run from the narrowest prefix to the widest, each with its share.
  EXPECT_EQ(budget_keys("2001:db8:1:2a3::/64", PrefixShares{}),
            (std::vector<BudgetKey>{
                {"2001:db8:1:2a3::/64", 1}, {"2001:db8:1:200::/56", 4}, {"2001:db8:1::/48", 16}}));
  // A share of 0 leaves its prefix out altogether, here the /56.
  EXPECT_EQ(budget_keys("2001:db8:1:2a3::/64", PrefixShares{0, 8}),
            (std::vector<BudgetKey>{{"2001:db8:1:2a3::/64", 1}, {"2001:db8:1::/48", 8}}));
  // IPv4 has no wider prefixes in its budget, only the address itself.
  EXPECT_EQ(budget_keys("192.0.2.1", PrefixShares{}), (std::vector<BudgetKey>{{"192.0.2.1", 1}}));
}

// The type before the first semicolon must match as a whole. A substring search would wrongly
// accept `text/plain; charset=application/json`, and a prefix match `application/jsonp`.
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
