/*
 * Ties the listening socket, the event loop and the worker pool together from start to shutdown.
 * bind() leaves a listening acceptor in the shared core, run() posts the first accept and lends
 * its own thread to the event loop, and stop() posts the shutdown to the acceptor's strand. run()
 * returns once the loop has no work left and the workers are done, so bind() must come before it.
 */
#include "server/http_server.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/connection.h"
#include "server/tls_context.h"

namespace tarnwick::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Core = HttpServer::Core;
using Clock = Core::Clock;

HttpServer::HttpServer(const HttpSettings& settings, std::FILE* log)
    : core_(std::make_unique<Core>(settings, log)) {
  // Both empty means plain HTTP and both set means HTTPS; only one of them set makes the two sides
  // differ and throws.
  if (settings.cert_file.empty() != settings.key_file.empty()) {
    throw std::runtime_error("HTTPS needs both a certificate and its key");
  }
  https_ = !settings.cert_file.empty();
  if (https_) core_->tls = make_tls_context(settings.cert_file, settings.key_file);
  // Made here rather than in bind(), because stop() cancels the timer without a null check.
  core_->accept_retry = std::make_unique<asio::steady_timer>(core_->accept_strand);
}

HttpServer::~HttpServer() {
  // Lets queued requests finish while the core is whole; the pool's own destructor would drop
  // those not yet started.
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
  // Only the first resolved address is used, even when a name resolves to several.
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  auto acceptor = std::make_unique<tcp::acceptor>(core_->accept_strand);
  if (acceptor->open(endpoint.protocol(), error)) fail(error);
  acceptor->set_option(asio::socket_base::reuse_address(true), error);
  if (acceptor->bind(endpoint, error)) fail(error);
  if (acceptor->listen(asio::socket_base::max_listen_connections, error)) fail(error);
  const uint16_t bound = acceptor->local_endpoint(error).port();
  if (error) fail(error);
  // Stored only once the socket listens, so after a failed first bind() the pointer is still null
  // and run() returns false.
  core_->acceptor = std::move(acceptor);
  return bound;
}

bool HttpServer::run(LeaderboardApi& api) {
  if (!core_->acceptor) return false;
  core_->api = &api;
  asio::post(core_->accept_strand, [core = core_.get()] { accept_next(*core); });
  std::vector<std::thread> helpers;
  // Counts from 1 because the calling thread is the first event thread: with kEventThreads at 2,
  // one helper starts.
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
    // Strong references keep each connection alive until its call below, which is made without
    // holding live_mutex.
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
  // Loaded before taking the lock, so reading the files does not hold up current_tls().
  std::shared_ptr<asio::ssl::context> fresh =
      make_tls_context(core_->settings.cert_file, core_->settings.key_file);
  std::lock_guard lock(core_->tls_mutex);
  core_->tls = std::move(fresh);
}

ConnectionCounts HttpServer::connection_counts() {
  return core_->admission.counts();
}

}  // namespace tarnwick::server
