// Clients that are slow, idle or too many: they are cut off in time and cannot keep others from
// being served. These tests wait for time-outs, so they run alone (RESOURCE_LOCK).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/leaderboard_client.h"
#include "tests/server/loopback_server.h"
#include "tests/support/eventually.h"
#include "tests/support/time_scale.h"

namespace tarnwick::server {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_support::eventually;
using test_support::LoopbackServer;
using test_support::LoopbackSettings;
using test_support::scaled;

// A plain TCP connection to the server from a chosen loopback address.
class RawConnection {
 public:
  RawConnection(uint16_t port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ADD_FAILURE() << from;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send_text(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything the server sends until it closes the connection or `limit` passes; `closed` tells
  // which of the two happened.
  std::string read_until_closed(milliseconds limit, bool& closed) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    closed = false;
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 1))) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string board_request(const char* connection = "close") {
  return std::string("GET /api.php?type=multi HTTP/1.1\r\nHost: x\r\nConnection: ") + connection +
         "\r\n\r\n";
}

// Plain HTTP, so that raw sockets can speak to it.
const LoopbackSettings kPlain = [] {
  LoopbackSettings settings;
  settings.https = false;
  return settings;
}();

TEST(ConnectionLimits, AHeadThatDoesNotArriveInTimeIsCutOffEvenWhileBytesTrickleIn) {
  LoopbackServer server(kPlain, [](HttpSettings& http) { http.head_timeout = milliseconds(400); });
  RawConnection slow(server.port());
  ASSERT_TRUE(slow.connected());
  const auto start = Clock::now();
  ASSERT_TRUE(slow.send_text("GET /api.php?type=multi HTTP/1.1\r\n"));
  bool closed = false;
  // One header line every 100 ms keeps the connection busy but never finishes the head.
  while (!closed && Clock::now() - start < scaled(std::chrono::seconds(5))) {
    slow.send_text("X-Slow: 1\r\n");
    slow.read_until_closed(milliseconds(100), closed);
  }
  const auto took = Clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GE(took, milliseconds(350));
  EXPECT_LT(took, scaled(milliseconds(3000)));
}

TEST(ConnectionLimits, ABodyThatDoesNotArriveInTimeIsCutOff) {
  LoopbackServer server(kPlain, [](HttpSettings& http) { http.body_timeout = milliseconds(400); });
  RawConnection slow(server.port());
  ASSERT_TRUE(slow.send_text(
      "POST /api.php HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"cpu_name\":"));
  const auto start = Clock::now();
  bool closed = false;
  const std::string reply = slow.read_until_closed(scaled(milliseconds(5000)), closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - start, scaled(milliseconds(3000)));
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(server.store().all_results().empty());
}

// The reply to a board request from `from`, asked again until the server has a place for it
// (a refused connection is closed without a byte) or ten seconds pass.
std::string reply_once_a_place_frees(uint16_t port, const char* from) {
  const auto deadline = Clock::now() + scaled(milliseconds(10000));
  std::string reply;
  while (reply.empty() && Clock::now() < deadline) {
    RawConnection again(port, from);
    again.send_text(board_request());
    bool closed = false;
    reply = again.read_until_closed(scaled(milliseconds(3000)), closed);
    if (reply.empty()) std::this_thread::sleep_for(milliseconds(20));
  }
  return reply;
}

TEST(ConnectionLimits, OneAddressHoldsAtMostItsShareOfConnections) {
  LoopbackServer server(kPlain, [](HttpSettings& http) { http.connections_per_address = 3; });
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.1"));
    ASSERT_TRUE(held.back()->connected());
  }
  // Accepted by the kernel, then closed by the server without a byte.
  ASSERT_TRUE(
      eventually([&] { return server.http().connection_counts().open == 3; }, milliseconds(10000)));
  RawConnection fourth(server.port(), "127.0.0.1");
  fourth.send_text(board_request());
  bool closed = false;
  EXPECT_EQ(fourth.read_until_closed(scaled(milliseconds(3000)), closed), "");
  EXPECT_TRUE(closed);
  EXPECT_GE(server.http().connection_counts().refused, 1);

  // Another address is served meanwhile, and a freed place can be taken again.
  RawConnection other(server.port(), "127.0.0.2");
  other.send_text(board_request());
  EXPECT_EQ(
      other.read_until_closed(scaled(milliseconds(3000)), closed).rfind("HTTP/1.1 200 OK\r\n", 0),
      0u);
  held.pop_back();
  const std::string reply = reply_once_a_place_frees(server.port(), "127.0.0.1");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
}

// Far more idle and half-sent connections than worker threads: a well-behaved client is still
// answered at once, over HTTPS too, and stopping the server does not wait for them.
TEST(ConnectionLimits, SlowAndIdleConnectionsDoNotHoldWorkers) {
  LoopbackServer server;  // HTTPS, 8 workers
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 60; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i % 6);
    crowd.push_back(std::make_unique<RawConnection>(server.port(), from.c_str()));
    if (i % 2 == 0) crowd.back()->send_text("\x16\x03\x01");  // a handshake that never ends
  }
  const auto start = Clock::now();
  EXPECT_EQ(submit_and_wait(server.endpoint(), {"Patient", RunType::multi, 10, 4}).text(),
            "Submitted OK (multi 10)");
  EXPECT_LT(Clock::now() - start, scaled(milliseconds(5000)));
  EXPECT_GE(server.http().connection_counts().open, 30);
}

// Waits until the server has taken or turned away `count` connections in all (false when it
// has not within ten seconds).
bool wait_for_connections(HttpServer& http, int64_t count) {
  return eventually(
      [&] {
        const ConnectionCounts counts = http.connection_counts();
        return counts.open + counts.refused >= count;
      },
      milliseconds(10000));
}

// A POST whose body has not all arrived: the connection is busy with a request, not waiting for
// one, so it keeps its place.
const std::string kHalfSent =
    "POST /api.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
    "Connection: close\r\nContent-Length: 53\r\n\r\n{\"cpu_name\":\"C\",";
const std::string kRestOfBody = "\"score\":5,\"threads\":2,\"type\":\"multi\"}";

TEST(ConnectionLimits, ConnectionsBeyondTheCapAreClosedAtOnceWhenNoneWaits) {
  LoopbackServer server(kPlain, [](HttpSettings& http) { http.max_connections = 2; });
  auto first = std::make_unique<RawConnection>(server.port(), "127.0.0.2");
  RawConnection second(server.port(), "127.0.0.3");
  first->send_text(kHalfSent);
  second.send_text(kHalfSent);
  ASSERT_TRUE(wait_for_connections(server.http(), 2));
  ASSERT_EQ(std::string("{\"cpu_name\":\"C\",").size() + kRestOfBody.size(), 53u);
  // Once both heads are read, neither waits: a newcomer finds no place.
  ASSERT_TRUE(eventually([&] { return server.http().connection_counts().waiting == 0; },
                         milliseconds(10000)));
  RawConnection third(server.port(), "127.0.0.4");
  third.send_text(board_request());
  bool closed = false;
  const auto start = Clock::now();
  EXPECT_EQ(third.read_until_closed(scaled(milliseconds(3000)), closed), "");
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - start, scaled(milliseconds(1000)));
  EXPECT_EQ(server.http().connection_counts().open, 2);
  EXPECT_GE(server.http().connection_counts().refused, 1);

  // The two held are served, and a place that frees is taken again.
  // After its reply the server waits for the client to close its end before the place is free.
  first->send_text(kRestOfBody);
  EXPECT_EQ(
      first->read_until_closed(scaled(milliseconds(3000)), closed).rfind("HTTP/1.1 200 OK\r\n", 0),
      0u);
  first.reset();
  const std::string reply = reply_once_a_place_frees(server.port(), "127.0.0.5");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
}

// Connections that only wait (for a request head, or the next request on a kept-alive
// connection) give their places up to newcomers, the longest-waiting first.
TEST(ConnectionLimits, AtTheCapTheLongestWaitingConnectionMakesRoom) {
  LoopbackServer server(kPlain, [](HttpSettings& http) { http.max_connections = 2; });
  RawConnection idle(server.port(), "127.0.0.2");
  ASSERT_TRUE(wait_for_connections(server.http(), 1));
  RawConnection kept_alive(server.port(), "127.0.0.3");
  kept_alive.send_text(board_request("keep-alive"));
  bool closed = false;
  ASSERT_EQ(kept_alive.read_until_closed(milliseconds(300), closed).rfind("HTTP/1.1 200 OK", 0),
            0u);
  const auto start = Clock::now();
  RawConnection newcomer(server.port(), "127.0.0.4");
  newcomer.send_text(board_request());
  EXPECT_EQ(newcomer.read_until_closed(scaled(milliseconds(3000)), closed)
                .rfind("HTTP/1.1 200 OK\r\n", 0),
            0u);
  EXPECT_LT(Clock::now() - start, scaled(milliseconds(1000)));
  // The idle one waited longest: it is closed; the kept-alive one is still served.
  idle.read_until_closed(scaled(milliseconds(3000)), closed);
  EXPECT_TRUE(closed);
  kept_alive.send_text(board_request());
  EXPECT_EQ(kept_alive.read_until_closed(scaled(milliseconds(3000)), closed)
                .rfind("HTTP/1.1 200 OK\r\n", 0),
            0u);
  EXPECT_EQ(server.http().connection_counts().refused, 0);
}

// Over HTTPS one address that opens connections faster than any client needs is turned away at
// once, so that its handshakes cannot take the event loop from everyone; others are served.
TEST(ConnectionLimits, OneAddressOpensConnectionsAtABoundedRate) {
  LoopbackServer server({}, [](HttpSettings& http) { http.connections_per_address = 0; });
  constexpr int kFlood = 400;
  std::vector<std::unique_ptr<RawConnection>> flood;
  const auto start = Clock::now();
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.9"));
  }
  ASSERT_TRUE(wait_for_connections(server.http(), kFlood));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const ConnectionCounts counts = server.http().connection_counts();
  EXPECT_EQ(counts.open + counts.refused, kFlood);
  // A burst of 100, then 50 a second.
  EXPECT_LE(counts.open, 100 + static_cast<int64_t>(50 * seconds) + 1) << seconds << " s";
  EXPECT_GE(counts.open, 100);
  EXPECT_EQ(submit_and_wait(server.endpoint(), {"Other", RunType::multi, 10, 4}).text(),
            "Submitted OK (multi 10)");
}

TEST(ConnectionLimits, StoppingClosesConnectionsThatWaitForARequest) {
  auto server = std::make_unique<LoopbackServer>(kPlain);
  RawConnection idle(server->port());
  RawConnection half(server->port());
  half.send_text("GET /api.php?type=single HTTP/1.1\r\n");
  ASSERT_TRUE(eventually([&] { return server->http().connection_counts().open == 2; },
                         milliseconds(10000)));
  const auto start = Clock::now();
  server.reset();
  EXPECT_LT(Clock::now() - start, scaled(milliseconds(3000)));
  bool closed = false;
  idle.read_until_closed(scaled(milliseconds(1000)), closed);
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace tarnwick::server
