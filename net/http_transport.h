// One blocking HTTPS exchange with the leaderboard server. Every call opens and closes its own
// connection; nothing is cached, pooled or shared, so calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// Where the leaderboard server lives and which certificate authorities vouch for it.
struct Endpoint {
  std::string host;     // host name or literal address (IPv6 without brackets)
  uint16_t port = 443;  // TCP port of the HTTPS service
  std::string ca_file;  // PEM file of trusted certificate authorities; empty: the system's store
};

// The server the shipped programs use: the host and CA file fixed at build time, port 443
// (net/leaderboard_endpoint.cpp, whatever the transport).
Endpoint leaderboard_endpoint();

// GET `path` (path plus query) and return the reply body verbatim. Only status 200 counts.
// Throws std::runtime_error with "InternetOpen failed", "InternetConnect failed",
// "HttpOpenRequest failed", "HttpSendRequest failed" or "HTTP <status>".
std::string http_get(const Endpoint& endpoint, const std::string& path);

// POST `body` byte for byte as "application/json" to `path`; same reply and failures as
// http_get.
std::string http_post(const Endpoint& endpoint, const std::string& path, const std::string& body);

}  // namespace tarnwick
