// The leaderboard over PostgreSQL reached by TCP on loopback while every process of the database
// is stopped (SIGSTOP): from outside, a host that hangs, whose connections stay open and never
// answer. Requests that need the database fail with 503 in bounded time, everything else is
// answered at once, SIGTERM still ends the program, and service resumes when the database does.
// These tests time their replies, so they run alone (RESOURCE_LOCK).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/postgres_store.h"
#include "tests/server/loopback_server.h"
#include "tests/server/postgres_server.h"
#include "tests/server/server_process.h"
#include "tests/support/time_scale.h"

namespace tarnwick::server {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_support::LoopbackServer;
using test_support::LoopbackSettings;
using test_support::submission_body;
using test_support::TemporaryPostgres;

// Time bounds grow with the slower sanitizer builds; the server's own budget does not.
milliseconds scaled(int64_t ms) {
  return test_support::scaled(milliseconds(ms));
}

// One cluster over TCP for this program, thawed again by every test that froze it.
TemporaryPostgres& tcp_postgres() {
  static TemporaryPostgres cluster(true);
  return cluster;
}

// Thaws the database when a test leaves, whichever way.
struct Frozen {
  explicit Frozen(TemporaryPostgres& cluster) : cluster(cluster) { cluster.freeze(); }
  ~Frozen() { cluster.thaw(); }
  TemporaryPostgres& cluster;
};

struct Timed {
  int status = 0;  // 0: no reply
  std::string body;
  std::string content_type;
  milliseconds took{0};
};

Timed timed(const std::function<httplib::Result()>& request) {
  const auto start = Clock::now();
  const httplib::Result result = request();
  Timed reply;
  reply.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  if (result) {
    reply.status = result->status;
    reply.body = result->body;
    reply.content_type = result->get_header_value("Content-Type");
  }
  return reply;
}

std::unique_ptr<httplib::Client> client_of(uint16_t port) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_read_timeout(std::chrono::seconds(30));
  return client;
}

Timed post_result(uint16_t port, const std::string& cpu) {
  return timed([&] {
    return client_of(port)->Post("/api.php", submission_body(cpu, 100, 4, "multi"),
                                 "application/json");
  });
}

Timed get(uint16_t port, const std::string& path) {
  return timed([&] { return client_of(port)->Get(path); });
}

// Made on first use, so that listing the tests (CTest's discovery at build time) starts no
// cluster.
const LoopbackSettings& plain_over_tcp() {
  static const LoopbackSettings settings = [] {
    LoopbackSettings settings;
    settings.https = false;
    settings.database_uri = tcp_postgres().tcp_uri();
    return settings;
  }();
  return settings;
}

TEST(DatabaseOutage, RequestsFailIn503WithinTheBoundWhileEverythingElseIsAnswered) {
  LoopbackServer server(plain_over_tcp());
  ASSERT_EQ(post_result(server.port(), "Before").status, 200);
  {
    Frozen frozen(tcp_postgres());
    // More submissions than the pool holds connections, all at once.
    std::vector<std::future<Timed>> submissions;
    for (int i = 0; i < 12; ++i) {
      submissions.push_back(std::async(std::launch::async, [&, i] {
        return post_result(server.port(), "During " + std::to_string(i));
      }));
    }
    std::this_thread::sleep_for(milliseconds(100));
    // Meanwhile, what needs no database comes at once.
    const Timed css = get(server.port(), "/board.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_LT(css.took, scaled(1000));
    const Timed missing = get(server.port(), "/nothing-here");
    EXPECT_EQ(missing.status, 404);
    EXPECT_LT(missing.took, scaled(1000));
    const Timed bad_type = get(server.port(), "/api.php?type=triple");
    EXPECT_EQ(bad_type.status, 400);
    EXPECT_LT(bad_type.took, scaled(1000));

    for (auto& submission : submissions) {
      const Timed reply = submission.get();
      EXPECT_EQ(reply.status, 503) << reply.body;
      EXPECT_LT(reply.took, scaled(3000));
      EXPECT_NE(reply.body.find("\"error\":\"the "), std::string::npos) << reply.body;
    }
    // The page says why it cannot show the board.
    const Timed page = get(server.port(), "/?type=multi");
    EXPECT_EQ(page.status, 503);
    EXPECT_LT(page.took, scaled(3000));
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("the leaderboard database is unavailable"), std::string::npos);
  }
  // Once the database answers again, so does the server: no restart.
  Timed again;
  const auto until = Clock::now() + scaled(10'000);
  while (again.status != 200 && Clock::now() < until) {
    again = post_result(server.port(), "After");
    if (again.status != 200) std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(again.status, 200) << again.body;
  const Timed board = get(server.port(), "/api.php?type=multi");
  EXPECT_NE(board.body.find("\"Before\""), std::string::npos) << board.body;
  EXPECT_NE(board.body.find("\"After\""), std::string::npos) << board.body;
}

// The pool's one connection hangs in a statement: the calls that wait for it give up within
// their budget too, not when TCP does.
TEST(DatabaseOutage, AnExhaustedPoolFailsWithinTheBudget) {
  PostgresStore store(tcp_postgres().tcp_uri(), 1);
  store.add({"Warm", "single", 5, 1});
  Frozen frozen(tcp_postgres());
  std::vector<std::future<std::pair<std::string, milliseconds>>> calls;
  for (int i = 0; i < 3; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      const auto start = Clock::now();
      std::string failure;
      try {
        store.board("single", 10);
      } catch (const StoreUnavailable& e) {
        failure = e.what();
      }
      return std::make_pair(failure,
                            std::chrono::duration_cast<milliseconds>(Clock::now() - start));
    }));
  }
  // Which call waits for the connection and which then tries to open another varies; each ends
  // within the budget.
  for (auto& call : calls) {
    const auto [failure, took] = call.get();
    EXPECT_NE(failure, "");
    EXPECT_LT(took, scaled(2500)) << failure;
  }
}

// SIGTERM ends the program within 5 s while requests hang on the database and more wait behind
// them.
TEST(DatabaseOutage, SigtermEndsTheProgramWhateverTheDatabaseDoes) {
  test_support::TempFolder dir;
  test_support::ServerProcess program(
      dir, {"--db", tcp_postgres().tcp_uri(), "--port", "0", "--threads", "2", "--address-key",
            dir.file("address-key")});
  const uint16_t port = program.wait_until_serving();
  ASSERT_NE(port, 0) << program.err();
  ASSERT_EQ(post_result(port, "Before").status, 200);
  Frozen frozen(tcp_postgres());
  std::vector<std::future<Timed>> hanging;
  for (int i = 0; i < 6; ++i) {
    hanging.push_back(std::async(
        std::launch::async, [&, i] { return post_result(port, "Hanging " + std::to_string(i)); }));
  }
  std::this_thread::sleep_for(milliseconds(300));
  const auto start = Clock::now();
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_for_exit_within(scaled(5000)), 0) << program.err();
  EXPECT_LT(Clock::now() - start, scaled(5000));
  for (auto& request : hanging) {
    const Timed reply = request.get();
    // Each request got its 503, or the connection closed as the server went.
    if (reply.status != 0) {
      EXPECT_EQ(reply.status, 503) << reply.body;
    }
  }
}

}  // namespace
}  // namespace tarnwick::server
