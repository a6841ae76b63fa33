// The leaderboard's interface on the wire: HTTPS when given a certificate and key, plain HTTP
// (for a TLS proxy in front) otherwise. One log line per request; request bodies are never
// logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "server/leaderboard_api.h"

namespace httplib {
class Server;
}

namespace tarnwick::server {

struct HttpSettings {
  std::string cert_file;      // PEM certificate chain; empty with key_file: plain HTTP
  std::string key_file;       // PEM private key of the certificate
  bool behind_proxy = false;  // take the client address from "X-Forwarded-For"
  int threads = 32;           // requests served at once (each keep-alive connection holds one)
};

class HttpServer {
 public:
  // Throws std::runtime_error when the certificate or key cannot be used. `log` receives the
  // request lines (stderr in the program).
  HttpServer(LeaderboardApi& api, const HttpSettings& settings, std::FILE* log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; port 0 picks a free one. Returns the bound port; throws
  // std::runtime_error with the reason when the address cannot be bound.
  uint16_t bind(const std::string& address, uint16_t port);
  // Serves until stop(); then waits for the requests in progress to finish. False when serving
  // failed.
  bool run();
  // Stops accepting; may be called from any thread, also before run().
  void stop();
  bool is_https() const { return https_; }

 private:
  void log_request(const std::string& address, const std::string& method, const std::string& target,
                   int status, double milliseconds);

  LeaderboardApi& api_;
  const HttpSettings settings_;
  std::FILE* log_;
  std::mutex log_mutex_;
  bool https_ = false;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> running_{false};  // inside run()
};

// `text` made safe for one log line: control and non-ASCII bytes become "?", at most `limit`
// bytes, longer texts end in "...", and an empty text is "-".
std::string printable(const std::string& text, size_t limit = 200);

}  // namespace tarnwick::server
