/*
 * Plays the HTTPS server for client tests inside the test process. One thread accepts loopback
 * connections and gives each its own thread, where a TlsConnection wraps the socket and the test's
 * script drives it: accept_tls first, then read_request and send, then finish or drop. Requests
 * read there go into a list under the server's mutex, which the test thread copies or waits on.
 * Waits for the client poll in short steps and watch `stopping_`, so the destructor need not sit
 * out their full limit.
 */
#include "tests/support/tls_test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_scale.h"

namespace tarnwick::test_support {
namespace {

// Longest wait for the other side, and for a request.
constexpr auto kPatience = scaled(std::chrono::milliseconds(5000));
constexpr auto kRequestPatience = scaled(std::chrono::seconds(15));
constexpr auto kPollStep = std::chrono::milliseconds(20);  // how often waits look at `stopping_`

// Makes two CAs and three leaf certificates in a temporary folder that lives as long as this
// object. The CAs come first because make_leaf reads the issuer's certificate and key files.
class CertificateFolder {
 public:
  CertificateFolder() {
    const std::string ca = make_ca("test-ca", "Tarnwick Test CA");
    const std::string foreign_ca = make_ca("foreign-ca", "Foreign Test CA");
    certificates_.ca_file = path("test-ca.pem");
    make_leaf("server", "test-ca", "IP:127.0.0.1,DNS:localhost");
    make_leaf("foreign", "foreign-ca", "IP:127.0.0.1,DNS:localhost");
    make_leaf("wrong-host", "test-ca", "DNS:other.example");
    certificates_.server_cert = path("server.pem");
    certificates_.server_key = path("server.key");
    certificates_.foreign_cert = path("foreign.pem");
    certificates_.foreign_key = path("foreign.key");
    certificates_.wrong_host_cert = path("wrong-host.pem");
    certificates_.wrong_host_key = path("wrong-host.key");
  }
  const TestCertificates& certificates() const { return certificates_; }

 private:
  std::string path(const std::string& name) const { return folder_.file(name); }

  // The openssl tool with `args`; its output is dropped unless it fails.
  void run(std::vector<std::string> args) const {
    args.insert(args.begin(), "openssl");
    ChildSetup setup;
    setup.argv = args;
    // One file for both streams, so the exception below carries the tool's error messages along
    // with its normal output.
    setup.out = setup.err = path("openssl.log");
    const ChildOutcome outcome = run_to_end(std::move(setup));
    if (outcome.exit_code != 0) {
      std::string command;
      for (const std::string& arg : args) command += arg + " ";
      throw std::runtime_error("openssl failed (" + std::to_string(outcome.exit_code) +
                               "): " + command + "\n" + outcome.out);
    }
  }

  // Self-signed, with an unencrypted key (-nodes) so that no step asks for a passphrase. Leaves
  // name their issuer by the same `name`, from which the .pem and .key paths are built.
  std::string make_ca(const std::string& name, const std::string& common_name) {
    run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "2", "-keyout", path(name + ".key"), "-out", path(name + ".pem"), "-subj",
         "/CN=" + common_name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign"});
    return path(name + ".pem");
  }

  void make_leaf(const std::string& name, const std::string& issuer, const std::string& names) {
    run({"req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-days",
         "2",
         "-CA",
         path(issuer + ".pem"),
         "-CAkey",
         path(issuer + ".key"),
         "-keyout",
         path(name + ".key"),
         "-out",
         path(name + ".pem"),
         "-subj",
         "/CN=Tarnwick test server",
         "-addext",
         "subjectAltName=" + names,
         "-addext",
         "basicConstraints=CA:FALSE",
         "-addext",
         "extendedKeyUsage=serverAuth"});
  }

  // Declared before certificates_ and set up before the constructor body, which already builds
  // paths in it.
  TempFolder folder_{"tarnwick-net"};
  TestCertificates certificates_;
};

// Settings every test of the program relies on.
class NetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A test server that writes to a client which already left must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Proxies from the environment must not see the loopback traffic of the tests.
    for (const char* name : {"no_proxy", "NO_PROXY"}) setenv(name, "127.0.0.1,localhost,::1", 1);
  }
};
// Registered during static initialization, so SetUp runs before the first test without any call
// from main. GoogleTest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const net_environment =
    ::testing::AddGlobalTestEnvironment(new NetEnvironment);

// The body size announced in `head`, 0 without the header. Lower-casing makes the search
// independent of the client's spelling. The searched text is 17 characters long, CR and LF
// included, so strtoul starts just after the colon and skips the blank itself.
size_t content_length(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

const TestCertificates& test_certificates() {
  // Built on the first call, also when several threads make it at once; the folder is removed when
  // the process exits normally.
  static const CertificateFolder folder;
  return folder.certificates();
}

TlsConnection::TlsConnection(TlsTestServer& server, SSL_CTX* context, int fd)
    : server_(server), ssl_(SSL_new(context)), fd_(fd) {
  // SSL_set_fd leaves closing the descriptor to its owner, which is why drop closes it separately.
  SSL_set_fd(ssl_, fd_);
  // A safety net: no single read or write blocks longer than this.
  timeval limit{15 * kTimeScale, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

TlsConnection::~TlsConnection() {
  drop();
}

bool TlsConnection::wait_readable(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!server_.stopping_ && std::chrono::steady_clock::now() < deadline) {
    // Bytes OpenSSL has already decrypted are no longer in the socket, so poll alone would miss
    // them and wait for nothing.
    if (SSL_pending(ssl_) > 0) return true;
    pollfd entry{fd_, POLLIN, 0};
    // A hang-up or error also counts as readable; the SSL call that follows then reports the end.
    if (poll(&entry, 1, static_cast<int>(kPollStep.count())) > 0) return true;
  }
  return false;
}

bool TlsConnection::accept_tls() {
  return wait_readable(kRequestPatience) && SSL_accept(ssl_) == 1;
}

std::string TlsConnection::read_request() {
  std::string request;
  // npos is larger than the request can get, so the loop goes on until the head is complete.
  size_t wanted = std::string::npos;  // full size, known once the head is complete
  char buffer[4096];
  while (request.size() < wanted) {
    if (!wait_readable(kRequestPatience)) return "";
    const int got = SSL_read(ssl_, buffer, sizeof buffer);
    if (got <= 0) return "";
    request.append(buffer, static_cast<size_t>(got));
    const size_t head_end = request.find("\r\n\r\n");
    if (wanted == std::string::npos && head_end != std::string::npos) {
      // With the blank line found at 50 and "Content-Length: 7", wanted is 50 + 4 + 7 = 61. The
      // view keeps the last header's line end, which stops the number there.
      wanted = head_end + 4 + content_length(std::string_view(request).substr(0, head_end + 2));
    }
  }
  // Recorded before the script can answer, so a client that has its reply finds the request in
  // requests(). A request cut short is not recorded.
  server_.record(request);
  return request;
}

void TlsConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    // A client that left ends the sending quietly; the script is not told.
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

void TlsConnection::finish() {
  // Sends close_notify once and does not wait for the client's own.
  if (ssl_) SSL_shutdown(ssl_);
  drop();
}

// Can be called again: both members are reset, so the destructor does nothing more after a
// script's finish or drop.
void TlsConnection::drop() {
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TlsConnection::wait_for_peer_close(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (ssl_ && wait_readable(std::chrono::duration_cast<std::chrono::seconds>(
                     deadline - std::chrono::steady_clock::now()))) {
    // Data that still arrives is read and thrown away; the end of the stream or an error ends the
    // wait.
    if (SSL_read(ssl_, buffer, sizeof buffer) <= 0) return;
  }
}

TlsTestServer::TlsTestServer(const std::string& cert_file, const std::string& key_file,
                             Script script)
    : script_(std::move(script)) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (!context_ || SSL_CTX_use_certificate_chain_file(context_, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("test server: cannot load " + cert_file);
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `address` is still 0, so bind picks a free one and getsockname reads it back.
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the context and the listening socket at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
  stopping_ = true;
  // The acceptor goes first: it alone adds to connections_, so the loop below can walk the list
  // without the lock. The context is freed only after the threads that use it have ended.
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  close(listen_fd_);
  SSL_CTX_free(context_);
}

void TlsTestServer::accept_loop() {
  while (!stopping_) {
    pollfd entry{listen_fd_, POLLIN, 0};
    // A timeout leads back to the check of `stopping_`, where a plain accept would block the
    // destructor's join.
    if (poll(&entry, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
    const int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      // Lives on the connection's thread, so the socket is closed when the script returns,
      // whatever it did.
      TlsConnection connection(*this, context_, fd);
      script_(connection);
    });
  }
}

Endpoint TlsTestServer::endpoint() const {
  return Endpoint{"127.0.0.1", port_, test_certificates().ca_file};
}

void TlsTestServer::record(const std::string& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  request_arrived_.notify_all();
}

std::vector<std::string> TlsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TlsTestServer::wait_for_requests(size_t count) const {
  std::unique_lock lock(mutex_);
  // The count is checked before waiting, so requests that came earlier are not missed.
  return request_arrived_.wait_for(lock, kPatience, [&] { return requests_.size() >= count; });
}

std::string http_reply(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Status\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

TlsTestServer::Script answer(std::function<std::string(const std::string& request)> respond) {
  // Connections run on separate threads, so `respond` may be called by several at once and must
  // guard what it shares.
  return [respond = std::move(respond)](TlsConnection& connection) {
    if (!connection.accept_tls()) return;
    const std::string request = connection.read_request();
    if (request.empty()) return;
    connection.send(respond(request));
    connection.finish();
  };
}

std::string request_line(const std::string& request) {
  // Without a line end, find gives npos and the whole text is returned.
  return request.substr(0, request.find("\r\n"));
}

std::string request_body(const std::string& request) {
  const size_t head_end = request.find("\r\n\r\n");
  return head_end == std::string::npos ? "" : request.substr(head_end + 4);
}

// A gate stays open: later waits return true at once.
void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool Gate::wait() {
  return wait_for(kPatience);
}

bool Gate::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // False when the time ran out with the gate still closed.
  return opened_.wait_for(lock, limit, [&] { return open_; });
}

}  // namespace tarnwick::test_support
