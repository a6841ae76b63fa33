// inet_pton from Winsock; it parses text only and needs no WSAStartup.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/ip_address.h"

namespace tarnwick {

bool is_ipv4_address(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool is_ipv6_address(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace tarnwick
