// A small HTTPS server on 127.0.0.1 for the transport and client tests, on OpenSSL's libssl.
// Each test scripts what happens on a connection; the server captures every request it reads.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/http_transport.h"

namespace tarnwick::test_support {

// Certificates made with the openssl tool in a fresh temporary folder, once per process.
struct TestCertificates {
  std::string ca_file;                    // the test CA, as the client trusts it
  std::string server_cert, server_key;    // for 127.0.0.1 and localhost, issued by the test CA
  std::string foreign_cert, foreign_key;  // for 127.0.0.1, issued by an unrelated CA
  std::string wrong_host_cert, wrong_host_key;  // issued by the test CA for other.example only
};
const TestCertificates& test_certificates();

class TlsTestServer;

// One accepted connection, handed to the script on its own thread.
class TlsConnection {
 public:
  TlsConnection(TlsTestServer& server, SSL_CTX* context, int fd);
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  // TLS handshake; false when the client refused it or went away.
  bool accept_tls();
  // One request: the head up to its blank line and Content-Length bytes of body, exactly as
  // received, also kept by the server. Empty when the client went away first.
  std::string read_request();
  void send(std::string_view bytes);
  // Ends the connection cleanly (TLS close_notify, then close).
  void finish();
  // Closes the TCP connection without ending TLS, as a broken connection would.
  void drop();
  // Waits until the client closes its side, the server stops or `limit` has passed.
  void wait_for_peer_close(std::chrono::seconds limit);

 private:
  // False when the server is stopping or nothing arrives within `limit`.
  bool wait_readable(std::chrono::seconds limit);

  TlsTestServer& server_;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
};

class TlsTestServer {
 public:
  using Script = std::function<void(TlsConnection&)>;

  TlsTestServer(const std::string& cert_file, const std::string& key_file, Script script);
  // Stops accepting and joins every connection's thread.
  ~TlsTestServer();

  uint16_t port() const { return port_; }
  // 127.0.0.1 on this port, trusting the test CA.
  Endpoint endpoint() const;
  std::vector<std::string> requests() const;
  // Waits up to five seconds until at least `count` requests have arrived.
  bool wait_for_requests(size_t count) const;

 private:
  friend class TlsConnection;
  void accept_loop();
  void record(const std::string& request);

  SSL_CTX* context_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  Script script_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable request_arrived_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A complete HTTP/1.1 reply with Content-Length and "Connection: close".
std::string http_reply(int status, std::string_view body);

// A script that reads the request and answers with what `respond` returns for it.
TlsTestServer::Script answer(std::function<std::string(const std::string& request)> respond);

// Parts of a captured request.
std::string request_line(const std::string& request);
std::string request_body(const std::string& request);

// A door the server's scripts wait at until the test opens it (five seconds at most).
class Gate {
 public:
  void open();
  bool wait();
  // Whether it is open, after waiting for that up to `limit`.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace tarnwick::test_support
