#include "server/http_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/leaderboard_protocol.h"
#include "server/client_address.h"
#include "server/rate_limiter.h"
#include "server/url.h"

namespace tarnwick::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// Requests on one keep-alive connection before the server closes it; high enough that TLS
// handshakes do not dominate a busy client.
constexpr int kKeepAliveRequests = 100;
constexpr auto kWriteTimeout = std::chrono::seconds(10);
// How long a closing connection is given to take its reply before it is cut.
constexpr auto kCloseTimeout = std::chrono::seconds(1);
// Largest request head (request line and headers).
constexpr uint32_t kMaxHeadBytes = 8192;
// Event-loop threads; they only move bytes and parse heads.
constexpr int kEventThreads = 2;
// A request that waited this long for a worker gets 503 rather than its turn: with the
// database's own budget, every reply comes within the 2 s the README promises.
constexpr auto kQueueWait = std::chrono::milliseconds(500);
// After stop() the requests already read are still answered while they can start within this
// time; later ones get 503, so that the server ends within 5 s even while the database hangs.
constexpr auto kStopGrace = std::chrono::seconds(2);
// A connection told to slow down (429) is read again only after this pause, so that a flood on
// kept-alive connections costs the event loop a few replies a second per connection, not
// thousands, and everyone else's requests keep their turn.
constexpr auto kRefusedPause = std::chrono::milliseconds(500);

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string status_reason(int status) {
  switch (status) {
    case 400:
      return "the request is malformed";
    case 413:
      return "the body is larger than " + std::to_string(protocol::kMaxBodyBytes) + " bytes";
    case 431:
      return "the request head is larger than " + std::to_string(kMaxHeadBytes) + " bytes";
    default:
      return "the request failed (HTTP " + std::to_string(status) + ")";
  }
}

// The TLS 1.2 suites offered: forward-secret key exchange (ECDHE, DHE) with authenticated
// encryption (AES-GCM, ChaCha20-Poly1305) only. Every TLS 1.3 suite is both already.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";

// What OpenSSL said about its last failure on this thread, oldest first ("bad decrypt; ..."),
// and the queue emptied.
std::string openssl_reasons() {
  std::string reasons;
  while (const unsigned long code = ERR_get_error()) {
    const char* reason = ERR_SYSTEM_ERROR(code) ? std::strerror(ERR_GET_REASON(code))
                                                : ERR_reason_error_string(code);
    const std::string text = reason ? reason : "error " + std::to_string(ERR_GET_REASON(code));
    if (reasons.find(text) != std::string::npos) continue;
    reasons += (reasons.empty() ? "" : "; ") + text;
  }
  return reasons.empty() ? "no reason given" : reasons;
}

// Stands in for OpenSSL's pass phrase prompt: a server must never wait for a terminal.
int refuse_pass_phrase(char*, int, int, void*) {
  return -1;
}

bool is_encrypted_pem(const std::string& file) {
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return false;
  char line[256];
  bool encrypted = false;
  while (!encrypted && std::fgets(line, sizeof line, in)) {
    const std::string text = line;
    encrypted = text.find("ENCRYPTED") != std::string::npos;
  }
  std::fclose(in);
  return encrypted;
}

// Loads the certificate chain and key: TLS 1.2 at least, the suites above, and the key must
// belong to the certificate.
std::shared_ptr<asio::ssl::context> make_tls_context(const HttpSettings& settings) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_dh_auto(native, 1);
  SSL_CTX_set_default_passwd_cb(native, refuse_pass_phrase);
  ERR_clear_error();
  if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1) {
    throw std::runtime_error("cannot set the TLS 1.2 cipher suites: " + openssl_reasons());
  }
  if (SSL_CTX_use_certificate_chain_file(native, settings.cert_file.c_str()) != 1) {
    throw std::runtime_error("cannot use certificate " + settings.cert_file + ": " +
                             openssl_reasons());
  }
  if (SSL_CTX_use_PrivateKey_file(native, settings.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    const std::string reasons = openssl_reasons();
    throw std::runtime_error(
        "cannot use key " + settings.key_file + ": " + reasons +
        (is_encrypted_pem(settings.key_file)
             ? " (the key is encrypted; the server needs it unencrypted, readable by its user "
               "alone)"
             : ""));
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    throw std::runtime_error("key " + settings.key_file + " does not belong to certificate " +
                             settings.cert_file);
  }
  return context;
}

// Every "X-Forwarded-For" line of a request, in order.
std::vector<std::string_view> forwarded_for_lines(const http::fields& head) {
  std::vector<std::string_view> lines;
  for (auto [field, end] = head.equal_range("X-Forwarded-For"); field != end; ++field) {
    lines.emplace_back(field->value().data(), field->value().size());
  }
  return lines;
}

int64_t descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<int64_t>(limit.rlim_cur);
}

}  // namespace

// What every connection shares: the API, the settings, the log, the event loop and the workers,
// and the connection counts.
struct HttpServer::Core {
  Core(const HttpSettings& settings, std::FILE* log)
      : settings(settings), log(log), workers(static_cast<size_t>(settings.threads)) {
    const int64_t file_cap = std::max<int64_t>(16, descriptor_limit() - kSpareDescriptors);
    max_connections = settings.max_connections > 0
                          ? std::min<int64_t>(settings.max_connections, file_cap)
                          : file_cap;
  }

  // Another connection from the client of address_key() `address`, when the caps allow it.
  bool admit(const std::string& address) {
    // Over HTTPS (the settings say so: `tls` itself changes under tls_mutex on SIGHUP).
    const bool https = !settings.cert_file.empty();
    const bool over_rate = https && !settings.behind_proxy && settings.connections_per_second > 0 &&
                           new_connections.take(address) > 0;
    std::lock_guard lock(connections_mutex);
    if (over_rate) {
      refused += 1;
      return false;
    }
    const bool capped = !settings.behind_proxy && settings.connections_per_address > 0;
    if (open_connections >= max_connections ||
        (capped && per_address[address] >= settings.connections_per_address)) {
      if (capped && per_address[address] == 0) per_address.erase(address);
      refused += 1;
      return false;
    }
    open_connections += 1;
    per_address[address] += 1;
    return true;
  }
  void release(const std::string& address) {
    std::lock_guard lock(connections_mutex);
    open_connections -= 1;
    if (--per_address[address] <= 0) per_address.erase(address);
  }

  void log_line(const std::string& line) {
    std::lock_guard lock(log_mutex);
    std::fprintf(log, "%s %s\n", utc_now().c_str(), line.c_str());
    std::fflush(log);
  }

  // The certificate and key that new connections get; a reload replaces it.
  std::shared_ptr<asio::ssl::context> current_tls() {
    std::lock_guard lock(tls_mutex);
    return tls;
  }

  LeaderboardApi* api = nullptr;  // set by run()
  const HttpSettings settings;
  std::FILE* log;
  std::mutex log_mutex;
  std::mutex tls_mutex;
  std::shared_ptr<asio::ssl::context> tls;  // null for plain HTTP
  asio::io_context events{kEventThreads};
  // The acceptor and its retry timer are used on this strand only: accepting goes on while
  // stop() closes the acceptor, and the event loop has more than one thread.
  asio::strand<asio::io_context::executor_type> accept_strand = asio::make_strand(events);
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> accept_retry;
  asio::thread_pool workers;
  std::atomic<Clock::time_point> stop_time{};
  std::atomic<bool> stopping{false};  // set after stop_time

  std::mutex connections_mutex;
  int64_t max_connections = 0;
  int64_t open_connections = 0;
  int64_t refused = 0;
  std::unordered_map<std::string, int64_t> per_address;
  // New HTTPS connections per client. Each starts with a handshake whose cryptography runs on
  // the event loop (about a millisecond of a core): one client must not take the loop from
  // everyone with them.
  RateLimiter new_connections{2.0 * settings.connections_per_second,
                              static_cast<double>(settings.connections_per_second)};

  // Connections that can be told to close when the server stops.
  struct Closable {
    virtual ~Closable() = default;
    virtual void close_if_waiting() = 0;
  };
  std::mutex live_mutex;
  std::unordered_map<Closable*, std::weak_ptr<Closable>> live;
};

namespace {

using Core = HttpServer::Core;

// One client connection, from its first byte to its close. Every handler runs on the
// connection's strand, so its members need no lock.
template <bool kTls>
class Connection : public Core::Closable, public std::enable_shared_from_this<Connection<kTls>> {
 public:
  using Stream = std::conditional_t<kTls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  Connection(Core& core, tcp::socket socket, std::string address, std::string key)
      : core_(core),
        tls_(kTls ? core.current_tls() : nullptr),
        stream_(make_stream(tls_.get(), std::move(socket))),
        address_(std::move(address)),
        key_(std::move(key)) {}
  ~Connection() override {
    core_.release(key_);
    std::lock_guard lock(core_.live_mutex);
    core_.live.erase(this);
  }

  void start() {
    {
      std::lock_guard lock(core_.live_mutex);
      core_.live.emplace(this, this->weak_from_this());
    }
    asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (kTls) {
        self->waiting_ = true;
        beast::get_lowest_layer(self->stream_).expires_after(self->core_.settings.head_timeout);
        self->stream_.async_handshake(asio::ssl::stream_base::server,
                                      [self](beast::error_code error) {
                                        self->waiting_ = false;
                                        if (error) return self->cut();
                                        self->read_head();
                                      });
      } else {
        self->read_head();
      }
    });
  }

  void close_if_waiting() override {
    asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (self->waiting_) self->cut();
    });
  }

 private:
  static Stream make_stream(asio::ssl::context* tls, tcp::socket socket) {
    if constexpr (kTls) {
      return Stream(beast::tcp_stream(std::move(socket)), *tls);
    } else {
      return Stream(std::move(socket));
    }
  }

  void read_head() {
    if (core_.stopping) return cut();
    parser_.emplace();
    parser_->header_limit(kMaxHeadBytes);
    parser_->body_limit(protocol::kMaxBodyBytes);
    waiting_ = true;
    beast::get_lowest_layer(stream_).expires_after(served_ == 0 ? core_.settings.head_timeout
                                                                : core_.settings.idle_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code error, size_t) {
                              self->waiting_ = false;
                              self->on_head(error);
                            });
  }

  void on_head(beast::error_code error) {
    started_ = Clock::now();
    if (error) return refuse_or_cut(error);
    const auto& request = parser_->get();
    method_ = std::string(request.method_string());
    target_ = std::string(request.target());
    if (parser_->is_done()) return answer();
    const auto expect = request[http::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      beast::get_lowest_layer(stream_).expires_after(kWriteTimeout);
      asio::async_write(stream_, asio::buffer(kContinue),
                        [self = this->shared_from_this()](beast::error_code e, size_t) {
                          if (e) return self->cut();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    beast::get_lowest_layer(stream_).expires_after(core_.settings.body_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, size_t) {
                       if (error) return self->refuse_or_cut(error);
                       self->answer();
                     });
  }

  // A request that could not be read: a reply when the client can take one, else the end.
  void refuse_or_cut(beast::error_code error) {
    if (error == http::error::body_limit) return reply_error(400, status_reason(413));
    if (error == http::error::header_limit) return reply_error(431, status_reason(431));
    if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message) {
      return reply_error(400, status_reason(400));
    }
    // The client left, went quiet past its time-out, or broke the connection.
    cut();
  }

  void reply_error(int status, const std::string& reason) {
    unread_request_ = true;
    ApiReply reply;
    reply.status = status;
    reply.body = error_body(reason);
    // The unread rest of the request must not be taken for the next one.
    send(reply, false);
  }

  void answer() {
    const auto& request = parser_->get();
    ApiRequest api_request;
    api_request.method = method_;
    api_request.path = target_path(target_);
    api_request.type = query_value(target_, protocol::kTypeParameter);
    if (const size_t mark = target_.find('?'); mark != std::string::npos) {
      api_request.query = target_.substr(mark + 1);
    }
    if (const auto tag = request.find(http::field::if_none_match); tag != request.end()) {
      api_request.if_none_match = std::string(tag->value());
    }
    if (const auto type = request.find(http::field::content_type); type != request.end()) {
      api_request.content_type = std::string(type->value());
    }
    api_request.body = request.body();
    api_request.client_address = address_key(
        client_address(address_, forwarded_for_lines(request), core_.settings.behind_proxy));
    const bool keep_alive = request.keep_alive();
    // What needs no database is answered here, so that it never waits behind the workers.
    if (auto reply = core_.api->reply_without_store(api_request)) return send(*reply, keep_alive);
    // The reply comes back to the event loop, which must not end while a worker holds it.
    asio::post(core_.workers, [self = this->shared_from_this(),
                               api_request = std::move(api_request), keep_alive,
                               queued = Clock::now(), guard = asio::make_work_guard(core_.events)] {
      ApiReply reply;
      try {
        // Requests still queued well after the server began to stop, or queued too long, are not
        // taken to the database.
        if (self->core_.stopping && Clock::now() - self->core_.stop_time.load() > kStopGrace) {
          reply = self->core_.api->unavailable_reply(
              api_request, "the server is stopping; please try again later");
        } else if (Clock::now() - queued > kQueueWait) {
          reply = self->core_.api->unavailable_reply(api_request,
                                                     "the server is busy; please try again later");
        } else {
          reply = self->core_.api->reply_with_store(api_request);
        }
      } catch (const std::exception& e) {
        self->core_.log_line("error: " + log_text(e.what()));
        reply = ApiReply{};
        reply.status = 500;
        reply.body = error_body("internal error");
      }
      if (!reply.log_note.empty()) self->core_.log_line("error: " + log_text(reply.log_note));
      asio::post(self->stream_.get_executor(),
                 [self, reply = std::move(reply), keep_alive] { self->send(reply, keep_alive); });
    });
  }

  void send(const ApiReply& answer, bool keep_alive) {
    const bool is_head = method_ == "HEAD";
    keep_alive = keep_alive && served_ + 1 < kKeepAliveRequests && !core_.stopping;
    reply_ = {};
    reply_.version(11);
    reply_.result(static_cast<unsigned>(answer.status));
    reply_.set(http::field::content_type, answer.content_type);
    for (const auto& [name, value] : answer.headers) reply_.set(name, value);
    if (answer.retry_after > 0) {
      reply_.set(http::field::retry_after, std::to_string(answer.retry_after));
    }
    if (!answer.allow.empty()) reply_.set(http::field::allow, answer.allow);
    reply_.keep_alive(keep_alive);
    reply_.content_length(answer.body.size());
    if (!is_head) reply_.body() = answer.body;

    const double milliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.1f ms", milliseconds);
    std::vector<std::string_view> forwarded;
    if (parser_ && parser_->is_header_done()) forwarded = forwarded_for_lines(parser_->get());
    core_.log_line(log_text(client_address(address_, forwarded, core_.settings.behind_proxy), 64) +
                   " " + log_text(method_, 16) + " " + log_text(target_) + " " +
                   std::to_string(answer.status) + " " + timing);

    beast::get_lowest_layer(stream_).expires_after(kWriteTimeout);
    http::async_write(stream_, reply_,
                      [self = this->shared_from_this(), keep_alive, refused = answer.status == 429](
                          beast::error_code error, size_t) {
                        self->served_ += 1;
                        if (error) return self->cut();
                        if (keep_alive && refused) return self->pause_then_read_head();
                        if (keep_alive) return self->read_head();
                        self->finish();
                      });
  }

  void pause_then_read_head() {
    waiting_ = true;
    auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor(), kRefusedPause);
    timer->async_wait([self = this->shared_from_this(), timer](beast::error_code) {
      self->waiting_ = false;
      self->read_head();
    });
  }

  // Ends the connection after its last reply. When the client may still be sending (a request
  // refused before its body was read), what it sends is read and dropped for a moment first, so
  // that closing does not reset the connection before the reply is read. Then TLS says goodbye
  // and plain TCP stops sending and waits for the client to close.
  void finish() {
    beast::get_lowest_layer(stream_).expires_after(kCloseTimeout);
    if (unread_request_) return drain();
    if constexpr (kTls) {
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->cut(); });
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      drain();
    }
  }

  void drain() {
    stream_.async_read_some(asio::buffer(discard_),
                            [self = this->shared_from_this()](beast::error_code error, size_t) {
                              if (error) return self->cut();
                              self->drain();
                            });
  }

  void cut() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  Core& core_;
  const std::shared_ptr<asio::ssl::context> tls_;  // kept while the connection lasts
  Stream stream_;
  const std::string address_;  // the peer's address
  const std::string key_;      // address_key() of the peer, which the connection caps count
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> reply_;
  std::string method_;
  std::string target_;
  Clock::time_point started_ = Clock::now();
  int served_ = 0;
  bool waiting_ = false;         // for a handshake or a request head: may be closed at stop
  bool unread_request_ = false;  // the last request was answered before it was read whole
  char discard_[4096];
};

void accept_next(Core& core) {
  core.acceptor->async_accept(
      asio::make_strand(core.events), [&core](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !core.acceptor->is_open()) return;
        if (error) {
          // Out of descriptors or a transient failure: try again shortly instead of spinning.
          core.accept_retry->expires_after(std::chrono::milliseconds(50));
          core.accept_retry->async_wait([&core](beast::error_code e) {
            if (!e) accept_next(core);
          });
          return;
        }
        beast::error_code ignored;
        const auto peer = socket.remote_endpoint(ignored);
        std::string address = parse_address(peer.address().to_string()).value_or("-");
        std::string key = address_key(address);
        if (core.stopping || !core.admit(key)) {
          socket.close(ignored);
        } else {
          socket.set_option(tcp::no_delay(true), ignored);
          if (!core.settings.cert_file.empty()) {
            std::make_shared<Connection<true>>(core, std::move(socket), std::move(address),
                                               std::move(key))
                ->start();
          } else {
            std::make_shared<Connection<false>>(core, std::move(socket), std::move(address),
                                                std::move(key))
                ->start();
          }
        }
        accept_next(core);
      });
}

}  // namespace

HttpServer::HttpServer(const HttpSettings& settings, std::FILE* log)
    : core_(std::make_unique<Core>(settings, log)) {
  if (settings.cert_file.empty() != settings.key_file.empty()) {
    throw std::runtime_error("HTTPS needs both a certificate and its key");
  }
  https_ = !settings.cert_file.empty();
  if (https_) core_->tls = make_tls_context(settings);
  core_->accept_retry = std::make_unique<asio::steady_timer>(core_->accept_strand);
}

HttpServer::~HttpServer() {
  core_->workers.join();
}

uint16_t HttpServer::bind(const std::string& address, uint16_t port) {
  beast::error_code error;
  const auto fail = [&](const beast::error_code& why) {
    std::string reason = why.message();
    if (why == asio::error::access_denied && port < 1024) {
      reason += "; ports below 1024 need root or the CAP_NET_BIND_SERVICE capability";
    }
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                             reason);
  };
  tcp::resolver resolver(core_->events);
  const auto endpoints =
      resolver.resolve(address, std::to_string(port),
                       tcp::resolver::passive | tcp::resolver::numeric_service, error);
  if (error) fail(error);
  if (endpoints.empty()) fail(asio::error::host_not_found);
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  auto acceptor = std::make_unique<tcp::acceptor>(core_->accept_strand);
  if (acceptor->open(endpoint.protocol(), error)) fail(error);
  acceptor->set_option(asio::socket_base::reuse_address(true), error);
  if (acceptor->bind(endpoint, error)) fail(error);
  if (acceptor->listen(asio::socket_base::max_listen_connections, error)) fail(error);
  const uint16_t bound = acceptor->local_endpoint(error).port();
  if (error) fail(error);
  core_->acceptor = std::move(acceptor);
  return bound;
}

bool HttpServer::run(LeaderboardApi& api) {
  if (!core_->acceptor) return false;
  core_->api = &api;
  asio::post(core_->accept_strand, [core = core_.get()] { accept_next(*core); });
  std::vector<std::thread> helpers;
  for (int i = 1; i < kEventThreads; ++i) helpers.emplace_back([this] { core_->events.run(); });
  core_->events.run();
  for (std::thread& helper : helpers) helper.join();
  // Requests handed to the workers have been answered once no connection is left.
  core_->workers.join();
  return true;
}

void HttpServer::stop() {
  // Runs on the event loop (on the acceptor's strand), so a stop that comes before run() takes
  // effect as run() starts.
  asio::post(core_->accept_strand, [core = core_.get()] {
    core->stop_time = Clock::now();
    core->stopping = true;
    beast::error_code ignored;
    if (core->acceptor) core->acceptor->close(ignored);
    core->accept_retry->cancel();
    std::vector<std::shared_ptr<Core::Closable>> connections;
    {
      std::lock_guard lock(core->live_mutex);
      for (const auto& [pointer, weak] : core->live) {
        if (auto connection = weak.lock()) connections.push_back(std::move(connection));
      }
    }
    for (const auto& connection : connections) connection->close_if_waiting();
  });
}

void HttpServer::reload_certificate() {
  if (!https_) throw std::runtime_error("serving plain HTTP: there is no certificate to reload");
  std::shared_ptr<asio::ssl::context> fresh = make_tls_context(core_->settings);
  std::lock_guard lock(core_->tls_mutex);
  core_->tls = std::move(fresh);
}

ConnectionCounts HttpServer::connection_counts() {
  std::lock_guard lock(core_->connections_mutex);
  return ConnectionCounts{core_->open_connections, core_->refused};
}

}  // namespace tarnwick::server
