/*
 * Splits a server argument into host and port and checks both. A leading '[' selects the bracketed
 * IPv6 form; otherwise a colon, if present, ends a host checked by is_host_name. The port text
 * then goes through parse_port. Failures throw std::invalid_argument, and as the endpoint is taken
 * by value, the caller's copy stays unchanged.
 */
#include "net/server_address.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "net/ip_address.h"

namespace tarnwick {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Labels of letters, digits and inner hyphens, 1 to 63 characters each, 253 in all; a name of
// digits and dots only must be a real IPv4 address.
bool is_host_name(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  while (true) {
    // With no dot left, find gives npos and min turns it into the end of the string, so the last
    // label is checked too. A trailing dot leaves an empty label, which is refused.
    const size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label(host.data() + start, dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_digit(c) && !is_letter(c) && c != '-') return false;
    }
    if (dot == host.size()) break;
    start = dot + 1;
  }
  const bool numeric =
      std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
  return !numeric || is_ipv4_address(host);
}

uint16_t parse_port(std::string_view text) {
  // At most five digits reach stol, so the value stays below 100000 and cannot overflow; signs and
  // spaces fail the digit test. Bad text becomes 0 and shares the range error.
  const bool digits =
      !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), is_digit);
  const long port = digits ? std::stol(std::string(text)) : 0;
  if (port < 1 || port > 65535) {
    throw std::invalid_argument("port must be a number from 1 to 65535, got '" + std::string(text) +
                                "'");
  }
  return static_cast<uint16_t>(port);
}

}  // namespace

Endpoint parse_server_address(std::string_view text, Endpoint base) {
  const std::string shown(text);
  std::string host;
  std::string_view port_text;
  bool has_port = false;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      throw std::invalid_argument("missing ']' in '" + shown + "'");
    }
    // For [::1]:8443, close is 4, so three characters from index 1 give ::1 and the rest is :8443.
    host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        throw std::invalid_argument("expected ':PORT' after ']' in '" + shown + "'");
      }
      port_text = rest.substr(1);
      has_port = true;
    }
    if (!is_ipv6_address(host)) {
      throw std::invalid_argument("'" + host + "' is not an IPv6 address");
    }
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
      throw std::invalid_argument("write an IPv6 address in brackets, as in [::1]:8443");
    }
    host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = text.substr(colon + 1);
      has_port = true;
    }
    if (host.empty()) throw std::invalid_argument("missing host name in '" + shown + "'");
    if (!is_host_name(host)) {
      throw std::invalid_argument("'" + host + "' is not a valid host name (expected HOST[:PORT])");
    }
  }
  base.host = host;
  // A colon with nothing after it still sets has_port, so parse_port gets an empty text and throws
  // instead of 443 being taken.
  base.port = has_port ? parse_port(port_text) : 443;
  return base;
}

}  // namespace tarnwick
