// Who a request comes from, and the key every per-address limit counts it against.
//
// One person easily holds many IPv6 addresses: a home or a server is usually given a whole /64
// (2^64 addresses) and picks new ones at will. Counting each address alone would let one client
// multiply its connection cap and its rate limits without end, so IPv6 addresses are grouped by
// their /64. An IPv4 address reached over an IPv6 socket (::ffff:a.b.c.d) is the IPv4 address.
#pragma once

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

// The address a request comes from: the socket's peer, or, when the server sits behind a proxy
// of its own, the last entry of its "X-Forwarded-For" lines joined in order (the one that proxy
// added: a proxy appends to the last line or adds a line of its own, and earlier entries come
// from the client and can say anything). The peer when that entry is not an address.
std::string client_address(const std::string& peer,
                           const std::vector<std::string_view>& forwarded_for, bool behind_proxy);

}  // namespace tarnwick::server
