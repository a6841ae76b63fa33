// Which connections the server takes: the total cap, the open connections one client may hold
// and, over HTTPS, how fast one client may open new ones. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/http_server.h"
#include "server/rate_limiter.h"

namespace tarnwick::server {

class Admission {
 public:
  explicit Admission(const HttpSettings& settings);

  // Another connection from the client of address_key() `address`, when the caps allow it.
  bool admit(const std::string& address);
  // The connection of `address` that admit() took has ended.
  void release(const std::string& address);
  ConnectionCounts counts();

 private:
  const HttpSettings settings_;
  std::mutex mutex_;
  int64_t max_connections_ = 0;
  int64_t open_ = 0;
  int64_t refused_ = 0;
  std::unordered_map<std::string, int64_t> per_address_;
  // New HTTPS connections per client. Each starts with a handshake whose cryptography runs on
  // the event loop (about a millisecond of a core): one client must not take the loop from
  // everyone with them.
  RateLimiter new_connections_;
};

}  // namespace tarnwick::server
