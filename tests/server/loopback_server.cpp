#include "tests/server/loopback_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/postgres_store.h"
#include "tests/net/tls_test_server.h"
#include "tests/server/postgres_server.h"

namespace tarnwick::server::test {

ScratchDir::ScratchDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarnwick-server-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

LoopbackServer::LoopbackServer(LoopbackSettings settings,
                               const std::function<void(HttpSettings&)>& tune) {
  log_ = std::fopen(dir_.file("server.log").c_str(), "w");
  if (loopback_uses_postgres()) {
    store_ = std::make_unique<PostgresStore>(shared_postgres().fresh_uri(), 8);
  } else {
    store_ = std::make_unique<SqliteStore>(dir_.file("leaderboard.db"));
  }
  api_ = std::make_unique<LeaderboardApi>(*store_, settings.api);
  HttpSettings http;
  if (settings.https) {
    http.cert_file = tarnwick::test::test_certificates().server_cert;
    http.key_file = tarnwick::test::test_certificates().server_key;
  }
  http.behind_proxy = settings.behind_proxy;
  http.threads = 8;
  if (tune) tune(http);
  http_ = std::make_unique<HttpServer>(*api_, http, log_);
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
  return Endpoint{"127.0.0.1", port_, tarnwick::test::test_certificates().ca_file};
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

}  // namespace tarnwick::server::test
