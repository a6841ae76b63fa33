// Literal IP addresses, checked by the system's own parser (inet_pton), on every platform.
#pragma once

#include <string>

namespace tarnwick {

// A dotted IPv4 address such as 127.0.0.1.
bool is_ipv4_address(const std::string& text);
// An IPv6 address without brackets, such as ::1.
bool is_ipv6_address(const std::string& text);

}  // namespace tarnwick
