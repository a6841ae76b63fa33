/*
 * Puts a real leaderboard server and a bare TLS client into the test process. LoopbackServer
 * builds the store, the API on top of it and the HTTP server, binds a port, and then runs the
 * server on a thread of its own until the destructor stops it. RawTlsClient uses OpenSSL directly,
 * and its methods return an empty string when the handshake did not succeed.
 */
#include "tests/server/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/postgres_store.h"
#include "tests/server/postgres_server.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick::test_support {

LoopbackServer::LoopbackServer(LoopbackSettings settings,
                               const std::function<void(server::HttpSettings&)>& tune) {
  log_ = std::fopen(dir_.file("server.log").c_str(), "w");
  // A URI in the settings wins over loopback_uses_postgres(). database_file_ stays empty on this
  // path.
  if (!settings.database_uri.empty() || loopback_uses_postgres()) {
    const std::string uri =
        settings.database_uri.empty() ? shared_postgres().fresh_uri() : settings.database_uri;
    store_ = std::make_unique<server::PostgresStore>(uri, 8, server::kDatabaseCallBudget,
                                                     settings.confirmations);
  } else {
    database_file_ = dir_.file("leaderboard.db");
    store_ = std::make_unique<server::SqliteStore>(database_file_, 4, server::kSqliteReadBudget,
                                                   settings.confirmations);
  }
  api_ = std::make_unique<server::LeaderboardApi>(*store_, settings.api);
  server::HttpSettings http;
  if (settings.https) {
    http.cert_file = tarnwick::test_support::test_certificates().server_cert;
    http.key_file = tarnwick::test_support::test_certificates().server_key;
  }
  http.behind_proxy = settings.behind_proxy;
  http.threads = 8;
  // Runs after the settings above, so it can override them, and before the server is built from
  // them.
  if (tune) tune(http);
  http_ = std::make_unique<server::HttpServer>(http, log_);
  // Binding before the thread starts makes port() valid as soon as the constructor returns; port 0
  // lets the system pick a free one.
  port_ = http_->bind("127.0.0.1", 0);
  serving_ = std::thread([this] { http_->run(*api_); });
}

LoopbackServer::~LoopbackServer() {
  // The thread must have left run() before the server is destroyed, and the server must go before
  // the log it was given is closed.
  http_->stop();
  serving_.join();
  http_.reset();
  std::fclose(log_);
}

Endpoint LoopbackServer::endpoint() const {
  return Endpoint{"127.0.0.1", port_, tarnwick::test_support::test_certificates().ca_file};
}

std::string LoopbackServer::log() {
  // The file is read through a second handle, which sees only what has been flushed.
  std::fflush(log_);
  std::ifstream in(dir_.file("server.log"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

RawTlsClient::RawTlsClient(uint16_t port, const std::string& tls12_ciphers) {
  context_ = SSL_CTX_new(TLS_client_method());
  if (!tls12_ciphers.empty()) {
    // The cipher list governs TLS 1.2 and below; with 1.3 allowed, the handshake could pass it by.
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(context_, tls12_ciphers.c_str()) != 1) {
      ADD_FAILURE() << "OpenSSL knows no suite in " << tls12_ciphers;
      return;
    }
  }
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{15, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, fd_);
  if (SSL_connect(ssl) == 1) {
    ssl_ = ssl;
  } else {
    SSL_free(ssl);
  }
}

RawTlsClient::~RawTlsClient() {
  if (ssl_) SSL_free(ssl_);
  // SSL_set_fd() leaves the socket with its caller, so freeing ssl_ does not close it.
  if (fd_ >= 0) close(fd_);
  SSL_CTX_free(context_);
}

std::string RawTlsClient::certificate_pem() const {
  if (!ssl_) return "";
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(out);
  X509_free(certificate);
  return pem;
}

std::string RawTlsClient::get(const std::string& target) {
  if (!ssl_) return "";
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0) return "";
  std::string reply;
  size_t wanted = std::string::npos;
  char buffer[4096];
  while (reply.size() < wanted) {
    const int got = SSL_read(ssl_, buffer, sizeof buffer);
    if (got <= 0) return reply;
    reply.append(buffer, static_cast<size_t>(got));
    const size_t head_end = reply.find("\r\n\r\n");
    const size_t length = reply.find("Content-Length: ");
    if (wanted == std::string::npos && head_end != std::string::npos &&
        length != std::string::npos && length < head_end) {
      // A head ending at 80 with a length of 50 gives 80 + 4 + 50 = 134 bytes to wait for. Until a
      // length is found, wanted stays at npos, so a reply without one is read until the connection
      // ends or the 15-second receive limit passes.
      wanted = head_end + 4 + std::stoul(reply.substr(length + 16));
    }
  }
  return reply;
}

std::string submission_body(const std::string& cpu_name, int64_t score, int64_t threads,
                            const std::string& type) {
  // The keys come out in alphabetical order, without spaces. A cpu_name that is not valid UTF-8
  // makes dump() throw.
  return nlohmann::json{
      {"cpu_name", cpu_name}, {"score", score}, {"threads", threads}, {"type", type}}
      .dump();
}

}  // namespace tarnwick::test_support
