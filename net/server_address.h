// The "--server HOST[:PORT]" value of tarnwick-cli.
#pragma once

#include <string_view>

#include "net/http_transport.h"

namespace tarnwick {

// Reads "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT" into `base`'s host and port (443 when
// none is given); `base.ca_file` is kept. HOST is a DNS name or a dotted IPv4 address.
// Throws std::invalid_argument with a one-line reason for anything else.
Endpoint parse_server_address(std::string_view text, Endpoint base);

}  // namespace tarnwick
