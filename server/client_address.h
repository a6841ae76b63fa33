// Who a request comes from, and the keys every per-client limit counts it against.
//
// One person easily holds many IPv6 addresses: a home or a server is usually given a whole /64
// (2^64 addresses) and picks new ones at will, and a home line is often given a /56 and a site a
// /48. Counting each address alone would let one client multiply its connection cap and its rate
// limits without end, so IPv6 addresses are grouped by their /64, and the /56 and the /48 around
// it have budgets of their own (a few clients' worth). An IPv4 address reached over an IPv6
// socket (::ffff:a.b.c.d) is the IPv4 address; IPv4 addresses count one by one, since many
// households share one behind NAT.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::server {

// `text` read as one IPv4 or IPv6 address (an IPv6 one may be in brackets), in its usual
// written form, IPv4-mapped IPv6 addresses as IPv4; nothing when it is not an address.
std::optional<std::string> parse_address(std::string_view text);

// The key the connection cap and every rate limit count `address` against: an IPv4 address as
// it is, an IPv6 address as its /64 ("2001:db8:1:2::/64"). Text that is not an address is its
// own key.
std::string address_key(std::string_view address);

// The network of an address or of an address_key(): its IPv4 /24 ("192.0.2.0/24") or IPv6 /48
// ("2001:db8:1::/48"). Results from two networks come from two places, not one person's many
// addresses. Text that is not an address is its own network.
std::string network_key(std::string_view address);

// How many clients' worth of every per-client limit one IPv6 prefix may use together; 0: the
// prefix has no limit of its own.
struct PrefixShares {
  int64_t per_56 = 4;   // a /56: what one home line is given
  int64_t per_48 = 16;  // a /48: what one site is given
};

// One key a limit counts a request against, and how many clients' worth it may use.
struct BudgetKey {
  std::string key;
  int64_t share = 1;

  bool operator==(const BudgetKey&) const = default;
};

// The keys of the client of address_key() `client`: the client itself (share 1), and for an IPv6
// /64 its /56 and /48 ("2001:db8:1:200::/56", "2001:db8:1::/48") with their shares.
std::vector<BudgetKey> budget_keys(std::string_view client, const PrefixShares& shares);

// The peers whose "X-Forwarded-For" the server believes: none unless it is behind a proxy; then
// the loopback (127.0.0.0/8, ::1) and the ranges it was given.
class TrustedProxies {
 public:
  TrustedProxies() = default;  // believes nobody
  // `ranges` as range_problem() accepts them; throws std::invalid_argument for one it does not.
  TrustedProxies(bool behind_proxy, const std::vector<std::string>& ranges);

  bool trusts(std::string_view address) const;
  bool any() const { return behind_proxy_; }

 private:
  struct Range {
    bool v4 = false;
    std::array<unsigned char, 16> bytes{};
    int prefix = 0;  // leading bits that must match
  };
  static std::optional<Range> parse_range(std::string_view text);
  bool behind_proxy_ = false;
  std::vector<Range> ranges_;

  friend std::optional<std::string> range_problem(std::string_view text);
};

// Why `text` is not "ADDRESS" or "ADDRESS/PREFIX" (an IPv4 prefix of 0 to 32 bits, IPv6 0 to
// 128), or nothing when it is one.
std::optional<std::string> range_problem(std::string_view text);

// The address a request comes from: the socket's peer, unless the peer is a proxy `trusted`
// believes. Then it is the last entry of its "X-Forwarded-For" lines joined in order (a proxy
// appends the address it saw to the last line or adds a line of its own; earlier entries came
// from the client and can say anything), and while that entry is itself a trusted proxy, the
// one before it. When an entry is not an address, the last trusted address before it.
std::string client_address(const std::string& peer,
                           const std::vector<std::string_view>& forwarded_for,
                           const TrustedProxies& trusted);

}  // namespace tarnwick::server
