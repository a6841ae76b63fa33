// The real server on loopback, driven by the benchmark's own leaderboard client and transport.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "net/http_transport.h"
#include "net/leaderboard_client.h"
#include "tests/server/loopback_server.h"
#include "tests/server/refused_submissions.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick::server {
namespace {

using test_support::LoopbackServer;
using test_support::LoopbackSettings;
using test_support::submission_body;

// The status of a transport exchange: 200, or the number in the transport's "HTTP <status>".
int status_of(const std::function<std::string()>& exchange) {
  try {
    exchange();
    return 200;
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    if (message.rfind("HTTP ", 0) == 0) return std::stoi(message.substr(5));
    throw;
  }
}

// One submission through the client, and its final status text.
std::string submitted(const Endpoint& endpoint, const std::string& cpu, RunType type, int32_t score,
                      int32_t threads) {
  return submit_and_wait(endpoint, {cpu, type, score, threads}).text();
}

std::vector<LeaderboardEntry> fetch_board(const Endpoint& endpoint, const std::string& type) {
  const RunType board = is_single_run(type) ? RunType::single : RunType::multi;
  LeaderboardClient client(endpoint);
  client.fetch(board);
  client.shutdown();
  EXPECT_EQ(client.status().fetch_error, "");
  return client.board(board);
}

// An HTTPS client of the library, for what the benchmark's transport does not expose: reply
// headers and request headers of our choosing.
std::unique_ptr<httplib::SSLClient> raw_client(const LoopbackServer& server) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
  client->set_ca_cert_path(tarnwick::test_support::test_certificates().ca_file.c_str());
  client->enable_server_certificate_verification(true);
  return client;
}

TEST(LoopbackServer, SubmissionsFromTheClientMakeTheBoards) {
  LoopbackServer server;
  const Endpoint endpoint = server.endpoint();
  EXPECT_EQ(submitted(endpoint, "Ryzen", RunType::single, 100, 1), "Submitted OK (single 100)");
  EXPECT_EQ(submitted(endpoint, "Ryzen", RunType::single, 103, 1), "Submitted OK (single 103)");
  EXPECT_EQ(submitted(endpoint, "Xeon", RunType::single, 150, 1), "Submitted OK (single 150)");
  EXPECT_EQ(submitted(endpoint, "Apple", RunType::single, 101, 1), "Submitted OK (single 101)");
  EXPECT_EQ(submitted(endpoint, "Xeon", RunType::multi, 30000, 64), "Submitted OK (multi 30000)");

  EXPECT_EQ(fetch_board(endpoint, "single"), (std::vector<LeaderboardEntry>{
                                                 {"Xeon", 150, 1},
                                                 {"Apple", 101, 1},
                                                 {"Ryzen", 101, 2},
                                             }));
  EXPECT_EQ(fetch_board(endpoint, "multi"), (std::vector<LeaderboardEntry>{{"Xeon", 30000, 1}}));
  EXPECT_EQ(http_get(endpoint, "/api.php?type=multi"),
            R"({"leaderboard":[{"cpu":"Xeon","avg_score":30000,"runs":1}]})");
}

TEST(LoopbackServer, EmptyBoardsAndTheRowLimit) {
  LoopbackServer server(LoopbackSettings{ApiSettings{3, 0}});
  EXPECT_EQ(http_get(server.endpoint(), "/api.php?type=single"), R"({"leaderboard":[]})");
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(submitted(server.endpoint(), "cpu" + std::to_string(i), RunType::multi, i * 10, 4),
              "Submitted OK (multi " + std::to_string(i * 10) + ")");
  }
  EXPECT_EQ(fetch_board(server.endpoint(), "multi"), (std::vector<LeaderboardEntry>{
                                                         {"cpu5", 50, 1},
                                                         {"cpu4", 40, 1},
                                                         {"cpu3", 30, 1},
                                                     }));
}

// The refusals the benchmark's client can send, through the client: the person who ran it reads
// the server's reason. (The request handling's test runs every refusal of the table.)
TEST(LoopbackServer, RejectionsReachThePersonWithTheirReason) {
  LoopbackServer server;
  const Endpoint endpoint = server.endpoint();
  for (const test_support::RefusedSubmission& c : test_support::refused_submissions()) {
    if (!c.from_client) continue;
    const test_support::ClientFields& f = *c.from_client;
    // The client sends only the two run types; other type texts come from other clients.
    if (!is_run_type(f.type)) continue;
    const RunType type = is_single_run(f.type) ? RunType::single : RunType::multi;
    EXPECT_EQ(submitted(endpoint, f.cpu_name, type, f.score, f.threads),
              "Submit error: Server rejected: " + test_support::refusal_body(c.reason))
        << c.reason;
  }
  EXPECT_TRUE(server.store().all_results().empty());
}

TEST(LoopbackServer, OneSubmissionUnderTheCeilingCannotWreckARowOfTen) {
  LoopbackServer server;
  const Endpoint endpoint = server.endpoint();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(submitted(endpoint, "Ryzen 7 7700", RunType::multi, 1500 + i, 16),
              "Submitted OK (multi " + std::to_string(1500 + i) + ")");
  }
  EXPECT_EQ(fetch_board(endpoint, "multi"),
            (std::vector<LeaderboardEntry>{{"Ryzen 7 7700", 1504, 10}}));
  // 16 threads may score 8,000; the plain mean would become 2,095.
  ASSERT_EQ(submitted(endpoint, "Ryzen 7 7700", RunType::multi, 7999, 16),
            "Submitted OK (multi 7999)");
  const auto rows = fetch_board(endpoint, "multi");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].runs, 11);
  EXPECT_LT(std::abs(rows[0].avg_score - 1504), 1504 / 10) << rows[0].avg_score;
  EXPECT_EQ(rows[0].avg_score, 1505);
}

TEST(LoopbackServer, MalformedRequestsGetPreciseStatuses) {
  LoopbackServer server;
  const Endpoint endpoint = server.endpoint();
  const std::string valid = submission_body("C", 5, 1, "single");
  const auto post = [&](const std::string& body) {
    return status_of([&] { return http_post(endpoint, "/api.php", body); });
  };
  const auto get = [&](const std::string& path) {
    return status_of([&] { return http_get(endpoint, path); });
  };
  EXPECT_EQ(post("not json"), 400);
  EXPECT_EQ(post(""), 400);
  EXPECT_EQ(post(valid.substr(0, valid.size() - 1)), 400);
  EXPECT_EQ(post("{\"cpu_name\":\"C\xFF\",\"score\":5,\"threads\":1,\"type\":\"single\"}"), 400);
  EXPECT_EQ(post(valid + std::string(protocol::kMaxBodyBytes - valid.size() + 1, ' ')), 400);
  EXPECT_EQ(post(std::string(1 << 20, '{')), 400);
  EXPECT_EQ(post(R"({"cpu_name":"C","score":1e999,"threads":1,"type":"single"})"), 400);
  EXPECT_EQ(post(valid + std::string(protocol::kMaxBodyBytes - valid.size(), ' ')), 200);
  EXPECT_EQ(get("/api.php?type=both"), 400);
  EXPECT_EQ(get("/api.php?type=SINGLE"), 400);
  EXPECT_EQ(get("/api.php"), 400);
  EXPECT_EQ(get("/"), 200);  // the web page
  EXPECT_EQ(get("/?type=both"), 400);
  EXPECT_EQ(get("/index.html"), 404);
  EXPECT_EQ(get("/api.php/extra?type=single"), 404);
  EXPECT_EQ(get("/leaderboard?type=single"), 404);
  EXPECT_EQ(status_of([&] { return http_post(endpoint, "/index.php", valid); }), 404);
  // Only the one well-formed submission was stored.
  EXPECT_EQ(server.store().all_results().size(), 1u);

  // A body sent in chunks, so without a declared length, is cut off at the same size.
  const auto raw = raw_client(server);
  auto& client = *raw;
  size_t sent = 0;
  const auto reply = client.Post(
      "/api.php",
      [&](size_t, httplib::DataSink& sink) {
        const std::string piece(1024, ' ');
        if (sent < 8 * piece.size()) {
          sink.write(piece.data(), piece.size());
          sent += piece.size();
        } else {
          sink.done();
        }
        return true;
      },
      "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  EXPECT_EQ(reply->body, R"({"ok":false,"error":"the body is larger than 4096 bytes"})");

  const auto put = client.Put("/api.php", valid, "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  EXPECT_EQ(put->get_header_value("Allow"), "GET, HEAD, POST");
}

TEST(LoopbackServer, SqlTextInANameIsStoredAndShownVerbatim) {
  LoopbackServer server;
  const std::string names[] = {
      "Robert'); DROP TABLE results;--",
      "\" OR 1=1 --",
      "cpu' UNION SELECT sqlite_version(), 1, 1 --",
      "100% _wild_ \\ card",
  };
  for (const std::string& name : names) {
    ASSERT_EQ(submitted(server.endpoint(), name, RunType::single, 77, 1),
              "Submitted OK (single 77)");
  }
  std::vector<std::string> shown;
  for (const LeaderboardEntry& row : fetch_board(server.endpoint(), "single")) {
    shown.push_back(row.cpu);
    EXPECT_EQ(row.runs, 1);
  }
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
}

TEST(LoopbackServer, RateLimitPerAddressWithRetryAfter) {
  LoopbackServer server(LoopbackSettings{ApiSettings{100, 2}});
  const Endpoint endpoint = server.endpoint();
  EXPECT_EQ(submitted(endpoint, "C", RunType::single, 5, 1), "Submitted OK (single 5)");
  // Rejected attempts count too.
  EXPECT_EQ(
      submitted(endpoint, "C", RunType::single, 0, 1).rfind("Submit error: Server rejected", 0),
      0u);
  EXPECT_EQ(submitted(endpoint, "C", RunType::single, 5, 1), "Submit error: HTTP 429");

  const auto raw = raw_client(server);
  auto& client = *raw;
  const auto reply =
      client.Post("/api.php", submission_body("C", 5, 1, "single"), "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 429);
  const int retry_after = std::stoi(reply->get_header_value("Retry-After"));
  EXPECT_GE(retry_after, 1);
  EXPECT_LE(retry_after, 1800);
  // Boards are never limited.
  EXPECT_EQ(fetch_board(endpoint, "single").size(), 1u);
  EXPECT_EQ(server.store().all_results().size(), 1u);

  // Without a proxy in front, a forwarding header is the client's own claim and is ignored.
  httplib::Headers spoofed = {{"X-Forwarded-For", "203.0.113.9"}};
  const auto spoof =
      client.Post("/api.php", spoofed, submission_body("C", 5, 1, "single"), "application/json");
  ASSERT_TRUE(spoof);
  EXPECT_EQ(spoof->status, 429);
}

TEST(LoopbackServer, BehindAProxyTheLastForwardedAddressCounts) {
  LoopbackServer server(LoopbackSettings{ApiSettings{100, 1}, true});
  const auto raw = raw_client(server);
  auto& client = *raw;
  // Each element is one "X-Forwarded-For" line.
  const auto post_from = [&](const std::vector<std::string>& lines) {
    httplib::Headers headers;
    for (const std::string& line : lines) headers.emplace("X-Forwarded-For", line);
    const auto reply =
        client.Post("/api.php", headers, submission_body("C", 5, 1, "single"), "application/json");
    return reply ? reply->status : -1;
  };
  EXPECT_EQ(post_from({"198.51.100.1"}), 200);
  EXPECT_EQ(post_from({"198.51.100.1"}), 429);
  EXPECT_EQ(post_from({"198.51.100.2"}), 200);
  // What the client put before the proxy's entry does not buy a fresh allowance, whether the
  // proxy appended to the client's line or added a line of its own.
  EXPECT_EQ(post_from({"1.2.3.4, 198.51.100.2"}), 429);
  EXPECT_EQ(post_from({"5.6.7.8,198.51.100.1"}), 429);
  EXPECT_EQ(post_from({"203.0.113.1", "198.51.100.1"}), 429);
  EXPECT_EQ(post_from({"203.0.113.2", "198.51.100.1"}), 429);
  EXPECT_EQ(post_from({"203.0.113.3, 203.0.113.4", "198.51.100.2"}), 429);
  // One IPv6 /64 is one client; the next /64 is another.
  EXPECT_EQ(post_from({"2001:db8:7:1::1"}), 200);
  EXPECT_EQ(post_from({"2001:db8:7:1::2"}), 429);
  EXPECT_EQ(post_from({"2001:db8:7:1:a:b:c:d"}), 429);
  EXPECT_EQ(post_from({"2001:db8:7:2::1"}), 200);
  // IPv4 written as IPv6 is the same IPv4 client.
  EXPECT_EQ(post_from({"::ffff:198.51.100.2"}), 429);
  // An entry that is not an address counts against the proxy itself.
  EXPECT_EQ(post_from({"198.51.100.9", "unknown"}), 200);
  EXPECT_EQ(post_from({"198.51.100.10, bogus"}), 429);
  const std::string log = server.log();
  EXPECT_NE(log.find(" 198.51.100.1 POST /api.php 429 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 2001:db8:7:1::2 POST /api.php 429 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 127.0.0.1 POST /api.php 429 "), std::string::npos) << log;
}

TEST(LoopbackServer, SubmissionsMustBeSentAsJson) {
  LoopbackServer server;
  const auto raw = raw_client(server);
  auto& client = *raw;
  const auto send = [&](const std::string& body, const std::optional<std::string>& content_type) {
    httplib::Request request;
    request.method = "POST";
    request.path = "/api.php";
    request.body = body;
    if (content_type) request.set_header("Content-Type", *content_type);
    httplib::Response reply;
    httplib::Error error = httplib::Error::Success;
    EXPECT_TRUE(client.send(request, reply, error)) << content_type.value_or("(none)");
    return reply;
  };
  // The refusals of the table that a browser's header makes, with the headers as sent. (The
  // library puts a type of its own on a body sent without one, so the request handling's test
  // alone shows a missing header refused.)
  for (const test_support::RefusedSubmission& c : test_support::refused_submissions()) {
    if (c.status != 415 || !c.content_type) continue;
    const httplib::Response reply = send(c.body, c.content_type);
    EXPECT_EQ(reply.status, 415) << c.content_type.value_or("(none)");
    EXPECT_EQ(reply.body, test_support::refusal_body(c.reason));
  }
  const std::string body = submission_body("C", 5, 1, "single");
  EXPECT_EQ(send(body, "application/json; charset=utf-8").status, 200);
  EXPECT_EQ(send(body, "Application/JSON").status, 200);
  EXPECT_EQ(server.store().all_results().size(), 2u);
}

TEST(LoopbackServer, LogsOneLinePerRequestWithoutBodies) {
  LoopbackServer server;
  const std::string secret_name = "Body-Only-Name-3f9a";
  ASSERT_EQ(submitted(server.endpoint(), secret_name, RunType::single, 5, 1),
            "Submitted OK (single 5)");
  // A control byte in the target makes the request malformed; it is answered and logged all
  // the same, without the byte.
  const auto odd = raw_client(server)->Get("/nothing\x01here");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 400);
  const std::string log = server.log();
  EXPECT_EQ(log.find(secret_name), std::string::npos) << log;
  // The submission, the board refresh after it and the failed fetch: three lines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  EXPECT_NE(log.find(" 127.0.0.1 POST /api.php 200 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 127.0.0.1 GET /api.php?type=single 200 "), std::string::npos) << log;
  EXPECT_NE(log.find(" ms\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x01'), std::string::npos) << log;
}

TEST(LoopbackServer, PlainHttpForAProxyInFront) {
  LoopbackServer server(LoopbackSettings{ApiSettings{100, 0}, true, false});
  httplib::Client client("127.0.0.1", server.port());
  const auto posted =
      client.Post("/api.php", submission_body("C", 5, 2, "multi"), "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, R"({"ok":true})");
  const auto board = client.Get("/api.php?type=multi");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->body, R"({"leaderboard":[{"cpu":"C","avg_score":5,"runs":1}]})");
  // The benchmark's transport speaks only HTTPS, so it fails here rather than sending in clear.
  EXPECT_THROW(http_get(server.endpoint(), "/api.php?type=multi"), std::runtime_error);
}

TEST(LoopbackServer, TarnwickCliShowsTheBoards) {
  LoopbackServer server;
  ASSERT_EQ(submitted(server.endpoint(), "Robert'); DROP TABLE results;--", RunType::multi, 900, 8),
            "Submitted OK (multi 900)");
  const std::string command =
      std::string(TARNWICK_CLI_PROGRAM) +
      " leaderboard multi --json --server 127.0.0.1:" + std::to_string(server.port()) +
      " --ca-file '" + tarnwick::test_support::test_certificates().ca_file + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  ASSERT_EQ(pclose(pipe), 0) << out;
  const nlohmann::json boards = nlohmann::json::parse(out);
  ASSERT_EQ(boards["multi"].size(), 1u) << out;
  EXPECT_EQ(boards["multi"][0]["cpu"], "Robert'); DROP TABLE results;--");
  EXPECT_EQ(boards["multi"][0]["avg_score"], 900);
  EXPECT_EQ(boards["multi"][0]["runs"], 1);
}

TEST(LoopbackServer, ThePageOverHttpsWithItsHeadersCachingAndLogLine) {
  LoopbackServer server;
  ASSERT_EQ(submitted(server.endpoint(), "<b>Xeon</b>", RunType::multi, 900, 8),
            "Submitted OK (multi 900)");
  const auto raw = raw_client(server);
  auto& client = *raw;
  const auto page = client.Get("/?type=multi&cpu=xeon");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'none';", 0), 0u);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "public, max-age=10");
  EXPECT_NE(page->body.find("<td class=\"cpu\">&lt;b&gt;Xeon&lt;/b&gt; <span"), std::string::npos)
      << page->body;
  const std::string tag = page->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());

  // Asked again with the tag: 304 and no body, until the board changes.
  const auto same = client.Get("/?type=multi&cpu=xeon", {{"If-None-Match", tag}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->body, "");
  EXPECT_EQ(same->get_header_value("ETag"), tag);
  ASSERT_EQ(submitted(server.endpoint(), "<b>Xeon</b>", RunType::multi, 1100, 8),
            "Submitted OK (multi 1100)");
  const auto changed = client.Get("/?type=multi&cpu=xeon", {{"If-None-Match", tag}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->body.find("<td class=\"score\">1,000</td>"), std::string::npos);

  const auto head = client.Head("/?type=single");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  for (const char* file : {"/board.css", "/board.js?v=1"}) {
    const auto reply = client.Get(file);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << file;
    EXPECT_EQ(reply->get_header_value("X-Content-Type-Options"), "nosniff") << file;
    EXPECT_FALSE(reply->get_header_value("ETag").empty()) << file;
  }
  // The API's replies stay as they were.
  const auto api = client.Get("/api.php?type=multi");
  ASSERT_TRUE(api);
  EXPECT_EQ(api->get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(api->has_header("Content-Security-Policy"));

  const std::string log = server.log();
  EXPECT_NE(log.find(" 127.0.0.1 GET /?type=multi&cpu=xeon 200 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 127.0.0.1 GET /?type=multi&cpu=xeon 304 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 127.0.0.1 GET /board.css 200 "), std::string::npos) << log;
}

TEST(LoopbackServer, StopsEvenWhenAskedAsItStarts) {
  // A stop that arrives before the server listens must still end run(); a round that does not
  // end in time is named, not left to the suite's time-out.
  for (int round = 0; round < 20; ++round) {
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    std::thread starts_and_stops([&ended] {
      { LoopbackServer server(LoopbackSettings{ApiSettings{100, 0}, false, false}); }
      ended.set_value();
    });
    if (end.wait_for(std::chrono::seconds(10 * TARNWICK_TEST_TIME_SCALE)) !=
        std::future_status::ready) {
      std::fprintf(stderr, "round %d: the server did not stop\n", round);
      std::abort();
    }
    starts_and_stops.join();
  }
}

}  // namespace
}  // namespace tarnwick::server
