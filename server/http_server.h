// The leaderboard's interface on the wire: HTTPS when given a certificate and key, plain HTTP
// (for a TLS proxy in front) otherwise. One log line per request; request bodies are never
// logged.
//
// The server is made in three steps so that a program started as root can give root up after
// the steps that need it: the constructor loads the certificate and key, bind() takes the port,
// run() serves the API, which may open its database only then.
//
// Connections are served by a few event-loop threads that never wait for a client: a connection
// that is slow to send its request costs a socket and a few kilobytes, not a thread, and is
// closed when its head or body does not arrive in time. Complete requests are answered on a
// pool of `threads` workers, the only threads that wait for the database.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/client_address.h"
#include "server/leaderboard_api.h"

namespace tarnwick::server {

struct HttpSettings {
  std::string cert_file;  // PEM certificate chain; empty with key_file: plain HTTP
  std::string key_file;   // PEM private key of the certificate
  // Take the client address from "X-Forwarded-For" when a proxy sends it: a peer on the
  // loopback or in `trusted_proxies` (client_address(), server/client_address.h).
  bool behind_proxy = false;
  std::vector<std::string> trusted_proxies;  // "ADDRESS[/PREFIX]" each, with behind_proxy
  int threads = 32;                          // requests answered at once (the worker pool)
  // Open connections one client may hold; 0: no cap. The IPv6 prefixes around it may hold
  // `prefix_shares` times as many. Not applied to a trusted proxy, which holds them for all its
  // clients.
  int connections_per_address = 64;
  // New HTTPS connections one client may open each second, after a burst of twice as many; 0:
  // no limit. Each starts with a handshake on the event loop. Shared by prefixes as above; not
  // applied to a trusted proxy.
  int connections_per_second = 50;
  PrefixShares prefix_shares;
  // Open connections in all, also while their TLS handshake runs. When all are taken, the one
  // that has waited longest for a request (or its handshake) is closed to make room; when none
  // waits, the new one is closed at once. An idle TLS connection holds 50 to 80 KiB, so the
  // default stays under 100 MiB. Never more than the process's file limit allows, less a margin;
  // 0: that limit alone.
  int max_connections = 1024;
  // A request's head (and, with HTTPS, the handshake before the first one) must arrive within
  // head_timeout; its body within body_timeout after the head; the next request on a kept-alive
  // connection must start within idle_timeout.
  std::chrono::milliseconds head_timeout{10'000};
  std::chrono::milliseconds body_timeout{10'000};
  std::chrono::milliseconds idle_timeout{5'000};
};

// File descriptors kept free beside the connections, for the database, the log and the
// listening socket.
inline constexpr int64_t kSpareDescriptors = 64;

// Connections the server holds now and has turned away since it started, and those of the open
// ones that wait for a handshake or a request head (for logs and tests).
struct ConnectionCounts {
  int64_t open = 0;
  int64_t refused = 0;
  int64_t waiting = 0;
};

class HttpServer {
 public:
  // Loads the certificate and key; throws std::runtime_error with OpenSSL's reason when they
  // cannot be used (an encrypted key is refused, never prompted for). `log` receives the request
  // lines (stderr in the program).
  HttpServer(const HttpSettings& settings, std::FILE* log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; port 0 picks a free one. Returns the bound port; throws
  // std::runtime_error with the reason when the address cannot be bound.
  uint16_t bind(const std::string& address, uint16_t port);
  // Serves `api` until stop(); then waits for the requests in progress to finish. False when
  // serving failed.
  bool run(LeaderboardApi& api);
  // Reads the certificate and key files again; connections made from now on get the new pair,
  // open ones keep theirs. Throws std::runtime_error with the reason (the old pair then stays),
  // also when the server speaks plain HTTP. May be called from any thread.
  void reload_certificate();
  // Stops accepting and closes connections that wait for a request; may be called from any
  // thread, also before run().
  void stop();
  bool is_https() const { return https_; }
  ConnectionCounts connection_counts();

  struct Core;

 private:
  bool https_ = false;
  std::unique_ptr<Core> core_;
};

}  // namespace tarnwick::server
