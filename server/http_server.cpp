#include "server/http_server.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace tarnwick::server {
namespace {

using Clock = std::chrono::steady_clock;

// Requests on one keep-alive connection before the server closes it; high enough that TLS
// handshakes do not dominate a busy client.
constexpr size_t kKeepAliveRequests = 100;
constexpr time_t kKeepAliveSeconds = 5;
constexpr time_t kReadTimeoutSeconds = 10;
constexpr time_t kWriteTimeoutSeconds = 10;

// When the request on this thread's connection was read; set before routing, cleared once it is
// logged. Zero for requests the library refused before routing (a broken request line).
thread_local Clock::time_point request_started{};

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
    case 404:
      return kNoSuchPage;
    case 413:
      return "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    case 414:
      return "the request target is too long";
    default:
      return "the request failed (HTTP " + std::to_string(status) + ")";
  }
}

// Loads the certificate chain and key into the library's TLS context: TLS 1.2 at least, and the
// key must belong to the certificate.
std::unique_ptr<httplib::Server> make_https_server(const HttpSettings& settings) {
  auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
    SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
    SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    return SSL_CTX_use_certificate_chain_file(&context, settings.cert_file.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&context, settings.key_file.c_str(), SSL_FILETYPE_PEM) ==
               1 &&
           SSL_CTX_check_private_key(&context) == 1;
  });
  if (!server->is_valid()) {
    throw std::runtime_error("cannot use certificate " + settings.cert_file + " with key " +
                             settings.key_file +
                             " (missing, unreadable, not PEM, or not a matching pair)");
  }
  return server;
}

// True when a Content-Length value announces more than the server reads. Values that are not a
// number are left to the library, which refuses them.
bool declares_large_body(const std::string& length) {
  if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) return false;
  const size_t digits = length.find_first_not_of('0');
  if (digits == std::string::npos) return false;
  return length.size() - digits > 9 || std::stoul(length.substr(digits)) > kMaxBodyBytes;
}

}  // namespace

std::string printable(const std::string& text, size_t limit) {
  if (text.empty()) return "-";
  std::string out;
  for (const char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  if (text.size() > limit) out += "...";
  return out;
}

HttpServer::HttpServer(LeaderboardApi& api, const HttpSettings& settings, std::FILE* log)
    : api_(api), settings_(settings), log_(log) {
  if (settings.cert_file.empty() != settings.key_file.empty()) {
    throw std::runtime_error("HTTPS needs both a certificate and its key");
  }
  https_ = !settings.cert_file.empty();
  server_ = https_ ? make_https_server(settings) : std::make_unique<httplib::Server>();

  const int threads = settings.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Replies go out in two writes (head, then body); without this, Nagle's algorithm holds the
  // second back until the client's delayed acknowledgement, some 40 ms per request.
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(kKeepAliveRequests);
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_read_timeout(kReadTimeoutSeconds);
  server_->set_write_timeout(kWriteTimeoutSeconds);
  // Bodies without a length (chunked) are cut off here; declared lengths are refused before a
  // byte of the body is read (below).
  server_->set_payload_max_length(kMaxBodyBytes);

  server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& reply) {
    request_started = Clock::now();
    if (declares_large_body(request.get_header_value("Content-Length"))) {
      reply.status = 400;
      reply.set_content(error_body(status_reason(413)), "application/json");
      // The unread body must not be taken for the next request.
      reply.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto handle = [this](const httplib::Request& request, httplib::Response& reply) {
    ApiRequest api_request;
    api_request.method = request.method;
    api_request.path = request.path;
    if (request.has_param("type")) api_request.type = request.get_param_value("type");
    if (const size_t mark = request.target.find('?'); mark != std::string::npos) {
      api_request.query = request.target.substr(mark + 1);
    }
    if (request.has_header("If-None-Match")) {
      api_request.if_none_match = request.get_header_value("If-None-Match");
    }
    api_request.body = request.body;
    api_request.client_address = client_address(
        request.remote_addr, request.get_header_value("X-Forwarded-For"), settings_.behind_proxy);
    const ApiReply answer = api_.handle(api_request);
    reply.status = answer.status;
    reply.set_content(answer.body, answer.content_type);
    for (const auto& [name, value] : answer.headers) reply.set_header(name, value);
    if (answer.retry_after > 0) reply.set_header("Retry-After", std::to_string(answer.retry_after));
    if (!answer.allow.empty()) reply.set_header("Allow", answer.allow);
    if (!answer.log_note.empty()) {
      std::lock_guard lock(log_mutex_);
      std::fprintf(log_, "%s error: %s\n", utc_now().c_str(), printable(answer.log_note).c_str());
    }
  };
  const std::string any_path = ".*";
  server_->Get(any_path, handle);
  server_->Post(any_path, handle);
  server_->Put(any_path, handle);
  server_->Patch(any_path, handle);
  server_->Delete(any_path, handle);
  server_->Options(any_path, handle);

  // Replies the library makes itself (a malformed request, a chunked body that is too large)
  // get the same JSON shape; an oversized body is a plain bad request.
  server_->set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& reply) {
        if (!reply.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const std::string reason = status_reason(reply.status);
        if (reply.status == 413) reply.status = 400;
        reply.set_content(error_body(reason), "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }));
  server_->set_exception_handler(
      [this](const httplib::Request&, httplib::Response& reply, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        {
          std::lock_guard lock(log_mutex_);
          std::fprintf(log_, "%s error: %s\n", utc_now().c_str(), printable(what).c_str());
        }
        reply.status = 500;
        reply.set_content(error_body("internal error"), "application/json");
      });

  server_->set_logger([this](const httplib::Request& request, const httplib::Response& reply) {
    double milliseconds = 0;
    if (request_started != Clock::time_point{}) {
      milliseconds =
          std::chrono::duration<double, std::milli>(Clock::now() - request_started).count();
    }
    request_started = {};
    log_request(client_address(request.remote_addr, request.get_header_value("X-Forwarded-For"),
                               settings_.behind_proxy),
                request.method, request.target.empty() ? request.path : request.target,
                reply.status, milliseconds);
  });
}

HttpServer::~HttpServer() = default;

uint16_t HttpServer::bind(const std::string& address, uint16_t port) {
  errno = 0;
  int bound = port;
  if (port == 0) {
    bound = server_->bind_to_any_port(address);
    if (bound < 0) bound = 0;
  } else if (!server_->bind_to_port(address, port)) {
    bound = 0;
  }
  if (bound <= 0) {
    const int error = errno;
    std::string reason = error ? std::strerror(error) : "unknown reason";
    if (error == EACCES && port < 1024) {
      reason += "; ports below 1024 need root or the CAP_NET_BIND_SERVICE capability";
    }
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                             reason);
  }
  return static_cast<uint16_t>(bound);
}

bool HttpServer::run() {
  running_ = true;
  bool served = true;
  if (!stop_requested_) served = server_->listen_after_bind();
  running_ = false;
  return served;
}

void HttpServer::stop() {
  stop_requested_ = true;
  // The library ignores a stop that comes before it listens, so a stop during the start of run()
  // waits until there is something to stop. run() looks at stop_requested_ after it set running_,
  // so one of the two always sees the other.
  while (running_) {
    if (server_->is_running()) {
      server_->stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void HttpServer::log_request(const std::string& address, const std::string& method,
                             const std::string& target, int status, double milliseconds) {
  std::lock_guard lock(log_mutex_);
  std::fprintf(log_, "%s %s %s %s %d %.1f ms\n", utc_now().c_str(), printable(address, 64).c_str(),
               printable(method, 16).c_str(), printable(target).c_str(), status, milliseconds);
  std::fflush(log_);
}

}  // namespace tarnwick::server
