#include "server/client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace tarnwick::server {
namespace {

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<std::string> parse_address(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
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
  in6_addr v6{};
  inet_pton(AF_INET6, parsed->c_str(), &v6);
  std::memset(&v6.s6_addr[8], 0, 8);
  char written[INET6_ADDRSTRLEN];
  return std::string(inet_ntop(AF_INET6, &v6, written, sizeof written)) + "/64";
}

std::string client_address(const std::string& peer,
                           const std::vector<std::string_view>& forwarded_for, bool behind_proxy) {
  if (!behind_proxy || forwarded_for.empty()) return peer;
  // Several lines are one list: the last entry is the last line's last one.
  const std::string_view line = forwarded_for.back();
  const size_t comma = line.rfind(',');
  return parse_address(trim(comma == std::string_view::npos ? line : line.substr(comma + 1)))
      .value_or(peer);
}

}  // namespace tarnwick::server
