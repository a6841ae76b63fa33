#include "server/connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <ctime>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/leaderboard_protocol.h"
#include "server/client_address.h"
#include "server/url.h"

namespace tarnwick::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Core = HttpServer::Core;
using Clock = Core::Clock;

// Requests on one keep-alive connection before the server closes it; high enough that TLS
// handshakes do not dominate a busy client.
constexpr int kKeepAliveRequests = 100;
constexpr auto kWriteTimeout = std::chrono::seconds(10);
// How long a closing connection is given to take its reply before it is cut.
constexpr auto kCloseTimeout = std::chrono::seconds(1);
// Largest request head (request line and headers).
constexpr uint32_t kMaxHeadBytes = 8192;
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

// Every "X-Forwarded-For" line of a request, in order.
std::vector<std::string_view> forwarded_for_lines(const http::fields& head) {
  std::vector<std::string_view> lines;
  for (auto [field, end] = head.equal_range("X-Forwarded-For"); field != end; ++field) {
    lines.emplace_back(field->value().data(), field->value().size());
  }
  return lines;
}

// One client connection, from its first byte to its close. Every handler runs on the
// connection's strand, so its members need no lock.
template <bool kTls>
class Connection : public Core::Closable, public std::enable_shared_from_this<Connection<kTls>> {
 public:
  using Stream = std::conditional_t<kTls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  Connection(Core& core, tcp::socket socket, std::string address,
             std::unique_ptr<Admission::Place> place)
      : core_(core),
        tls_(kTls ? core.current_tls() : nullptr),
        stream_(make_stream(tls_.get(), std::move(socket))),
        address_(std::move(address)),
        place_(std::move(place)) {}
  ~Connection() override {
    core_.admission.release(*place_);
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
        self->start_waiting();
        beast::get_lowest_layer(self->stream_).expires_after(self->core_.settings.head_timeout);
        self->stream_.async_handshake(asio::ssl::stream_base::server,
                                      [self](beast::error_code error) {
                                        if (!self->stop_waiting() || error) return self->cut();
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

  // The connection waits for its client (a handshake or a request head): stop() may close it,
  // and so may a newcomer that needs its place.
  void start_waiting() {
    waiting_ = true;
    core_.admission.start_waiting(*place_, [weak = this->weak_from_this()] {
      if (const auto self = weak.lock()) {
        asio::post(self->stream_.get_executor(), [self] { self->cut(); });
      }
    });
  }
  // False when the place was given to another connection meanwhile: this one must end.
  bool stop_waiting() {
    waiting_ = false;
    return core_.admission.stop_waiting(*place_);
  }

  void read_head() {
    if (core_.stopping) return cut();
    parser_.emplace();
    parser_->header_limit(kMaxHeadBytes);
    parser_->body_limit(protocol::kMaxBodyBytes);
    start_waiting();
    beast::get_lowest_layer(stream_).expires_after(served_ == 0 ? core_.settings.head_timeout
                                                                : core_.settings.idle_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code error, size_t) {
                              if (!self->stop_waiting()) return self->cut();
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
    api_request.client_address =
        address_key(client_address(address_, forwarded_for_lines(request), core_.trusted));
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
    core_.log_line(log_text(client_address(address_, forwarded, core_.trusted), 64) + " " +
                   log_text(method_, 16) + " " + log_text(target_) + " " +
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
    start_waiting();
    auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor(), kRefusedPause);
    timer->async_wait([self = this->shared_from_this(), timer](beast::error_code) {
      if (!self->stop_waiting()) return self->cut();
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
  const std::string address_;                      // the peer's address
  const std::unique_ptr<Admission::Place> place_;  // what the connection caps count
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

}  // namespace

void Core::log_line(const std::string& line) {
  std::lock_guard lock(log_mutex);
  std::fprintf(log, "%s %s\n", utc_now().c_str(), line.c_str());
  std::fflush(log);
}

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
        std::unique_ptr<Admission::Place> place;
        if (!core.stopping) place = core.admission.admit(address);
        if (!place) {
          socket.close(ignored);
        } else {
          socket.set_option(tcp::no_delay(true), ignored);
          if (!core.settings.cert_file.empty()) {
            std::make_shared<Connection<true>>(core, std::move(socket), std::move(address),
                                               std::move(place))
                ->start();
          } else {
            std::make_shared<Connection<false>>(core, std::move(socket), std::move(address),
                                                std::move(place))
                ->start();
          }
        }
        accept_next(core);
      });
}

}  // namespace tarnwick::server
