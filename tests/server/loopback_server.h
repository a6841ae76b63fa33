// The leaderboard server running inside the test program on 127.0.0.1 and a free port, over
// HTTPS with the test CA's certificate, storing into a fresh database in a scratch folder, or
// into a fresh schema of the tests' own PostgreSQL when TARNWICK_TEST_STORE=postgresql.
#pragma once

#include <openssl/ssl.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/http_transport.h"
#include "server/http_server.h"
#include "server/leaderboard_api.h"
#include "server/sqlite_store.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::test_support {

struct LoopbackSettings {
  server::ApiSettings api{100, 0};  // rows; no rate limit unless a test asks for one
  bool behind_proxy = false;
  bool https = true;
  // A postgresql:// URI to store into; empty: a SQLite file, or the tests' own PostgreSQL when
  // TARNWICK_TEST_STORE=postgresql.
  std::string database_uri;
  // Networks that confirm a thread count (1: every result counts at once); none: the default.
  std::optional<int64_t> confirmations = std::nullopt;
};

class LoopbackServer {
 public:
  // `tune`, when given, changes the server's settings before it starts.
  explicit LoopbackServer(LoopbackSettings settings = {},
                          const std::function<void(server::HttpSettings&)>& tune = {});
  ~LoopbackServer();

  // 127.0.0.1 on the server's port, trusting the test CA.
  Endpoint endpoint() const;
  uint16_t port() const { return port_; }
  server::ResultStore& store() { return *store_; }
  // The SQLite file the server stores into; empty when it stores into PostgreSQL.
  std::string database_file() const { return database_file_; }
  server::HttpServer& http() { return *http_; }
  // Every line the server logged so far.
  std::string log();

 private:
  TempFolder dir_;
  std::FILE* log_ = nullptr;
  std::unique_ptr<server::ResultStore> store_;
  std::unique_ptr<server::LeaderboardApi> api_;
  std::unique_ptr<server::HttpServer> http_;
  uint16_t port_ = 0;
  std::string database_file_;
  std::thread serving_;
};

// One TLS connection to 127.0.0.1 from a client that checks nothing, for what the server offers:
// its certificate, its suites, a connection kept open across a change.
class RawTlsClient {
 public:
  // Connects and shakes hands; with `tls12_ciphers`, over TLS 1.2 offering only those suites.
  explicit RawTlsClient(uint16_t port, const std::string& tls12_ciphers = "");
  ~RawTlsClient();
  RawTlsClient(const RawTlsClient&) = delete;
  RawTlsClient& operator=(const RawTlsClient&) = delete;

  // The handshake succeeded.
  bool connected() const { return ssl_ != nullptr; }
  // The server's certificate in PEM; empty when not connected.
  std::string certificate_pem() const;
  // GET `target` on this connection, kept alive: the reply's head and body as they arrived,
  // empty when the connection has ended.
  std::string get(const std::string& target);

 private:
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
};

// The compact body the leaderboard client sends, for tests that post by hand.
std::string submission_body(const std::string& cpu_name, int64_t score, int64_t threads,
                            const std::string& type);

}  // namespace tarnwick::test_support
