/*
 * Turns address text into one canonical spelling, derives the keys that limits count against, and
 * decides which address a request is attributed to. Everything rests on parse_address(): its
 * output contains a colon exactly when the address is IPv6, and the other functions use that to
 * tell the families apart. client_address() first asks TrustedProxies about the socket's peer,
 * then walks the forwarded entries backwards while each is trusted; its result can go to
 * address_key(), whose key budget_keys() and network_key() can read again. Apart from the ranges a
 * TrustedProxies holds, no state is kept.
 */
#include "server/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarnwick::server {
namespace {

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// `address` (parsed) with every bit after the first `bits` cleared, written with "/bits".
std::string prefix_of(const std::string& address, int bits) {
  char written[INET6_ADDRSTRLEN];
  if (address.find(':') == std::string::npos) {
    in_addr v4{};
    inet_pton(AF_INET, address.c_str(), &v4);
    // Zero bits is handled apart because shifting a 32-bit value by 32 is undefined. For 24 bits
    // the shift is 8 and the mask 0xFFFFFF00, which clears the last octet.
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    v4.s_addr = htonl(ntohl(v4.s_addr) & mask);
    return std::string(inet_ntop(AF_INET, &v4, written, sizeof written)) + "/" +
           std::to_string(bits);
  }
  in6_addr v6{};
  inet_pton(AF_INET6, address.c_str(), &v6);
  for (int i = 0; i < 16; ++i) {
    // The number of leading bits of byte i that survive. With bits = 56, bytes 0 to 6 keep 8 (mask
    // 0xFF) and byte 7 onward keep 0, where 0xFF00 narrows to 0x00.
    const int kept = std::clamp(bits - 8 * i, 0, 8);
    v6.s6_addr[i] &= static_cast<unsigned char>(0xFF00 >> kept);
  }
  return std::string(inet_ntop(AF_INET6, &v6, written, sizeof written)) + "/" +
         std::to_string(bits);
}

// The address of an address or of an IPv6 address_key() ("…/64").
std::optional<std::string> address_of(std::string_view text) {
  // Only "/64" is removed, so text with another prefix length fails to parse and callers treat it
  // as no address.
  if (text.size() > 3 && text.substr(text.size() - 3) == "/64") text.remove_suffix(3);
  return parse_address(text);
}

}  // namespace

std::optional<std::string> parse_address(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // inet_pton() stops at a NUL, so without this test an address followed by a NUL and other bytes
  // would pass.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != text.npos) {
    return std::nullopt;
  }
  const std::string terminated(text);
  char written[INET6_ADDRSTRLEN];
  in_addr v4{};
  if (inet_pton(AF_INET, terminated.c_str(), &v4) == 1) {
    return inet_ntop(AF_INET, &v4, written, sizeof written);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, terminated.c_str(), &v6) != 1) return std::nullopt;
  // The last four bytes hold the IPv4 address in network order, so they are copied without
  // conversion.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return inet_ntop(AF_INET, &v4, written, sizeof written);
  }
  return inet_ntop(AF_INET6, &v6, written, sizeof written);
}

std::string address_key(std::string_view address) {
  const std::optional<std::string> parsed = parse_address(address);
  if (!parsed) return std::string(address);
  if (parsed->find(':') == std::string::npos) return *parsed;
  return prefix_of(*parsed, 64);
}

std::string network_key(std::string_view address) {
  const std::optional<std::string> parsed = address_of(address);
  if (!parsed) return std::string(address);
  return prefix_of(*parsed, parsed->find(':') == std::string::npos ? 24 : 48);
}

std::vector<BudgetKey> budget_keys(std::string_view client, const PrefixShares& shares) {
  // The client's own key comes first, even when it is IPv4 or not an address.
  std::vector<BudgetKey> keys = {{std::string(client), 1}};
  const std::optional<std::string> parsed = address_of(client);
  if (!parsed || parsed->find(':') == std::string::npos) return keys;
  if (shares.per_56 > 0) keys.push_back({prefix_of(*parsed, 56), shares.per_56});
  if (shares.per_48 > 0) keys.push_back({prefix_of(*parsed, 48), shares.per_48});
  return keys;
}

std::optional<TrustedProxies::Range> TrustedProxies::parse_range(std::string_view text) {
  const size_t slash = text.find('/');
  const std::optional<std::string> address = parse_address(text.substr(0, slash));
  if (!address) return std::nullopt;
  Range range;
  range.v4 = address->find(':') == std::string::npos;
  const int most = range.v4 ? 32 : 128;
  range.prefix = most;
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    // Digits only and at most three of them, so std::stoi() below can neither throw nor overflow.
    if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != bits.npos) {
      return std::nullopt;
    }
    range.prefix = std::stoi(std::string(bits));
    if (range.prefix > most) return std::nullopt;
  }
  if (range.v4) {
    inet_pton(AF_INET, address->c_str(), range.bytes.data());
  } else {
    inet_pton(AF_INET6, address->c_str(), range.bytes.data());
  }
  return range;
}

std::optional<std::string> range_problem(std::string_view text) {
  if (TrustedProxies::parse_range(text)) return std::nullopt;
  return "expected an address or ADDRESS/PREFIX (IPv4 prefixes 0 to 32, IPv6 0 to 128), got '" +
         std::string(text) + "'";
}

TrustedProxies::TrustedProxies(bool behind_proxy, const std::vector<std::string>& ranges)
    : behind_proxy_(behind_proxy) {
  // Without a proxy the ranges are not even parsed, so a malformed one does not throw here.
  if (!behind_proxy) return;
  for (const std::string_view loopback : {"127.0.0.0/8", "::1"}) {
    ranges_.push_back(*parse_range(loopback));
  }
  for (const std::string& text : ranges) {
    const std::optional<Range> range = parse_range(text);
    if (!range) throw std::invalid_argument(*range_problem(text));
    ranges_.push_back(*range);
  }
}

bool TrustedProxies::trusts(std::string_view address) const {
  if (!behind_proxy_) return false;
  const std::optional<std::string> parsed = parse_address(address);
  if (!parsed) return false;
  const bool v4 = parsed->find(':') == std::string::npos;
  std::array<unsigned char, 16> bytes{};
  inet_pton(v4 ? AF_INET : AF_INET6, parsed->c_str(), bytes.data());
  for (const Range& range : ranges_) {
    if (range.v4 != v4) continue;
    int bits = range.prefix;
    bool same = true;
    for (size_t i = 0; bits > 0 && same; ++i, bits -= 8) {
      // For a /12 the masks are 0xFF, then 0xF0, so second octets 16 and 31 match. A prefix of 0
      // skips the loop and matches the whole family.
      const auto mask = static_cast<unsigned char>(0xFF00 >> std::min(bits, 8));
      // Both sides are masked because a range keeps the host bits it was written with.
      same = (bytes[i] & mask) == (range.bytes[i] & mask);
    }
    if (same) return true;
  }
  return false;
}

std::string client_address(const std::string& peer,
                           const std::vector<std::string_view>& forwarded_for,
                           const TrustedProxies& trusted) {
  if (!trusted.trusts(peer)) return peer;
  // Several lines are one list, read from its last entry back.
  std::vector<std::string_view> entries;
  for (std::string_view line : forwarded_for) {
    for (size_t comma; (comma = line.find(',')) != std::string_view::npos;) {
      entries.push_back(line.substr(0, comma));
      line.remove_prefix(comma + 1);
    }
    // Empty entries are kept; one fails to parse and ends the walk below.
    entries.push_back(line);
  }
  std::string client = peer;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const std::optional<std::string> address = parse_address(trim(*entry));
    if (!address) return client;
    client = *address;
    if (!trusted.trusts(client)) return client;
  }
  // Reached when there were no entries, giving the peer, or when all were trusted, giving the
  // first one listed.
  return client;
}

}  // namespace tarnwick::server
