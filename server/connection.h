// The server's connections: what they all share (the server's core) and the accepting of new
// ones. Each accepted connection reads its requests on the event loop, hands those that need the
// database to the workers and writes the replies back, until it ends.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/admission.h"
#include "server/http_server.h"
#include "server/leaderboard_api.h"

namespace tarnwick::server {

// Event-loop threads; they only move bytes and parse heads.
inline constexpr int kEventThreads = 2;

// What every connection shares: the API, the settings, the log, the event loop and the workers,
// and the connection counts.
struct HttpServer::Core {
  using Clock = std::chrono::steady_clock;

  Core(const HttpSettings& settings, std::FILE* log)
      : settings(settings),
        log(log),
        workers(static_cast<size_t>(settings.threads)),
        trusted(settings.behind_proxy, settings.trusted_proxies),
        admission(settings) {}

  void log_line(const std::string& line);

  // The certificate and key that new connections get; a reload replaces it.
  std::shared_ptr<boost::asio::ssl::context> current_tls() {
    std::lock_guard lock(tls_mutex);
    return tls;
  }

  LeaderboardApi* api = nullptr;  // set by run()
  const HttpSettings settings;
  std::FILE* log;
  std::mutex log_mutex;
  std::mutex tls_mutex;
  std::shared_ptr<boost::asio::ssl::context> tls;  // null for plain HTTP
  boost::asio::io_context events{kEventThreads};
  // The acceptor and its retry timer are used on this strand only: accepting goes on while
  // stop() closes the acceptor, and the event loop has more than one thread.
  boost::asio::strand<boost::asio::io_context::executor_type> accept_strand =
      boost::asio::make_strand(events);
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<boost::asio::steady_timer> accept_retry;
  boost::asio::thread_pool workers;
  std::atomic<Clock::time_point> stop_time{};
  std::atomic<bool> stopping{false};  // set after stop_time

  const TrustedProxies trusted;  // whose X-Forwarded-For is believed
  Admission admission;

  // Connections that can be told to close when the server stops.
  struct Closable {
    virtual ~Closable() = default;
    virtual void close_if_waiting() = 0;
  };
  std::mutex live_mutex;
  std::unordered_map<Closable*, std::weak_ptr<Closable>> live;
};

// Accepts the next connection on the core's acceptor, and so on until it is closed.
void accept_next(HttpServer::Core& core);

}  // namespace tarnwick::server
