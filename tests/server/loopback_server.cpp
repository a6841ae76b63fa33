#include "tests/server/loopback_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/postgres_store.h"
#include "tests/net/tls_test_server.h"
#include "tests/server/postgres_server.h"

namespace tarnwick::test_support {

LoopbackServer::LoopbackServer(LoopbackSettings settings,
                               const std::function<void(server::HttpSettings&)>& tune) {
  log_ = std::fopen(dir_.file("server.log").c_str(), "w");
  if (!settings.database_uri.empty()) {
    store_ = std::make_unique<server::PostgresStore>(settings.database_uri, 8);
  } else if (loopback_uses_postgres()) {
    store_ = std::make_unique<server::PostgresStore>(shared_postgres().fresh_uri(), 8);
  } else {
    store_ = std::make_unique<server::SqliteStore>(dir_.file("leaderboard.db"));
  }
  api_ = std::make_unique<server::LeaderboardApi>(*store_, settings.api);
  server::HttpSettings http;
  if (settings.https) {
    http.cert_file = tarnwick::test_support::test_certificates().server_cert;
    http.key_file = tarnwick::test_support::test_certificates().server_key;
  }
  http.behind_proxy = settings.behind_proxy;
  http.threads = 8;
  if (tune) tune(http);
  http_ = std::make_unique<server::HttpServer>(*api_, http, log_);
  port_ = http_->bind("127.0.0.1", 0);
  serving_ = std::thread([this] { http_->run(); });
}

LoopbackServer::~LoopbackServer() {
  http_->stop();
  serving_.join();
  http_.reset();
  std::fclose(log_);
}

Endpoint LoopbackServer::endpoint() const {
  return Endpoint{"127.0.0.1", port_, tarnwick::test_support::test_certificates().ca_file};
}

std::string LoopbackServer::log() {
  std::fflush(log_);
  std::ifstream in(dir_.file("server.log"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string submission_body(const std::string& cpu_name, int64_t score, int64_t threads,
                            const std::string& type) {
  return nlohmann::json{
      {"cpu_name", cpu_name}, {"score", score}, {"threads", threads}, {"type", type}}
      .dump();
}

}  // namespace tarnwick::test_support
