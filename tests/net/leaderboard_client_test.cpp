/*
 * Tests LeaderboardClient, which fetches boards and submits results on background workers, against
 * a scripted TLS server. A test sets the reply with serve(), starts work with fetch() or submit(),
 * waits with finish_requests(), and then reads board() and status(). Where a state in the middle
 * of a request matters, a Gate holds the server's reply while the test looks. The server's
 * captured requests show what was sent and in which order.
 */
#include "net/leaderboard_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick {
namespace {

using test_support::answer;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::Gate;
using test_support::http_reply;
using test_support::request_body;
using test_support::request_line;
using test_support::test_certificates;
using test_support::TlsTestServer;
using ::testing::UnorderedElementsAre;
using Rows = std::vector<LeaderboardEntry>;

// The boards differ in names, scores and length, so rows stored under the wrong run type would
// show. The JSON texts and the row constants below must be changed together.
constexpr char kSingleBoard[] = R"({"leaderboard":[{"cpu":"S1","avg_score":100,"runs":2}]})";
constexpr char kMultiBoard[] =
    R"({"leaderboard":[{"cpu":"M1","avg_score":900,"runs":5},{"cpu":"M2","avg_score":800,"runs":1}]})";
// Fields are in the order cpu, avg_score, runs.
const Rows kSingleRows = {{"S1", 100, 2}};
const Rows kMultiRows = {{"M1", 900, 5}, {"M2", 800, 1}};

bool is_post(const std::string& request) {
  // With start position 0, rfind can match only at the very beginning, so this is a prefix test
  // that does not search a long body.
  return request.rfind("POST ", 0) == 0;
}
bool asks_for(const std::string& request, const std::string& type) {
  // Compares the whole request line, so a POST or a target with extra parameters does not count.
  return request_line(request) == "GET /api.php?type=" + type + " HTTP/1.1";
}

// The message nlohmann/json gives for parsing `text`.
std::string parse_error_of(const std::string& text) {
  // Taking the text from the library keeps its exact wording out of the expected values. Input
  // that does parse gives "parsed: ..." instead, so a wrongly chosen example fails visibly.
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    return "parsed: " + parsed.dump();
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
}

// Gives each test its own server and client. Members are destroyed in reverse order, client first,
// then server, then the responder and its mutex, so whatever a part uses outlives it. Responders
// that capture test locals by reference also need their requests finished before the test body
// returns.
class LeaderboardClientTest : public ::testing::Test {
 protected:
  using Responder = std::function<std::string(const std::string& request)>;

  // What the server answers from now on.
  void serve(Responder responder) {
    // The server's handler reads responder_ while the test replaces it, hence the lock. A request
    // that has already taken its copy keeps the old responder.
    std::lock_guard lock(responder_mutex_);
    responder_ = std::move(responder);
  }

  // Waits for every worker: the client's own shutdown, which leaves it usable.
  void finish_requests() { client.shutdown(); }

  std::mutex responder_mutex_;
  Responder responder_;
  TlsTestServer server{test_certificates().server_cert, test_certificates().server_key,
                       answer([this](const std::string& request) {
                         // The responder is copied under the lock but called after its release.
                         // Called under the lock, one waiting on a gate would block serve() and
                         // the handlers of other requests.
                         Responder responder;
                         {
                           std::lock_guard lock(responder_mutex_);
                           responder = responder_;
                         }
                         return responder(request);
                       })};
  // Needs the server's endpoint, so it has to be declared after the server.
  LeaderboardClient client{server.endpoint()};
};

TEST_F(LeaderboardClientTest, StartUpFetchesRunInParallel) {
  Gate gate;
  serve([&](const std::string& request) {
    gate.wait();
    return http_reply(200, asks_for(request, "single") ? kSingleBoard : kMultiBoard);
  });
  client.fetch(RunType::single);
  client.fetch(RunType::multi);
  // Both requests are at the server at once, and both count as pending.
  ASSERT_TRUE(server.wait_for_requests(2));
  EXPECT_EQ(client.pending_requests(), 2);
  EXPECT_TRUE(client.board(RunType::single).empty());
  // Must come before finish_requests(), which waits for the workers: with the gate shut, neither
  // would end.
  gate.open();
  finish_requests();
  EXPECT_EQ(client.pending_requests(), 0);
  EXPECT_EQ(client.board(RunType::single), kSingleRows);
  EXPECT_EQ(client.board(RunType::multi), kMultiRows);
  EXPECT_EQ(client.status().fetch_error, "");
  std::vector<std::string> lines;
  for (const std::string& request : server.requests()) lines.push_back(request_line(request));
  // The two workers race, so the requests may arrive in either order.
  EXPECT_THAT(lines, UnorderedElementsAre("GET /api.php?type=single HTTP/1.1",
                                          "GET /api.php?type=multi HTTP/1.1"));
}

TEST_F(LeaderboardClientTest, FailedFetchKeepsRowsAndShowsMessage) {
  serve([](const std::string&) { return http_reply(200, kSingleBoard); });
  client.fetch(RunType::single);
  finish_requests();
  // The cases below are about keeping these rows, so the test stops here if they were not stored.
  ASSERT_EQ(client.board(RunType::single), kSingleRows);

  const std::string missing_runs = R"({"leaderboard":[{"cpu":"X","avg_score":12.9}]})";
  struct Case {
    std::string reply;
    std::string message;
  };
  // Covers a row with a field missing, an error status with a usable board, a comment inside JSON,
  // an empty body, and an array at top level. The 503 case shows that the body of a failed reply
  // is not used.
  const Case cases[] = {
      {http_reply(200, missing_runs),
       "[json.exception.type_error.302] type must be number, but is null"},
      {http_reply(503, kMultiBoard), "HTTP 503"},
      {http_reply(200, "{\"leaderboard\":[] // new\n}"),
       parse_error_of("{\"leaderboard\":[] // new\n}")},
      {http_reply(200, ""), parse_error_of("")},
      {http_reply(200, "[]"),
       "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Capturing c by reference holds because finish_requests() ends the request within the same
    // round.
    serve([&](const std::string&) { return c.reply; });
    client.fetch(RunType::single);
    finish_requests();
    // Checked in every round, so no failure may clear or partly replace the rows. Each message
    // must also take the place of the one from the round before.
    EXPECT_EQ(client.board(RunType::single), kSingleRows);
    EXPECT_EQ(client.status().fetch_error, c.message);
  }

  // A good reply, even an empty board, clears the message.
  serve([](const std::string&) { return http_reply(200, R"({"leaderboard":[]})"); });
  client.fetch(RunType::single);
  finish_requests();
  EXPECT_TRUE(client.board(RunType::single).empty());
  EXPECT_EQ(client.status().fetch_error, "");
}

TEST_F(LeaderboardClientTest, SubmitPostsResultThenRefreshesItsBoard) {
  serve([](const std::string& request) {
    return http_reply(200, is_post(request) ? R"({"ok":true,"id":7})" : kMultiBoard);
  });
  // The quotes and the non-ASCII letter in the name test how the JSON body is escaped.
  client.submit({"Test CPU \"X\" \xC3\xA9", RunType::multi, 1234, 16});
  finish_requests();
  EXPECT_EQ(client.status().submit.text(), "Submitted OK (multi 1234)");
  EXPECT_EQ(client.board(RunType::multi), kMultiRows);
  // Only the board of the submitted run type is refreshed; the other one stays as it was.
  EXPECT_TRUE(client.board(RunType::single).empty());
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(request_line(requests[0]), "POST /api.php HTTP/1.1");
  // nlohmann/json keeps object keys sorted by default, which gives cpu_name, score, threads, type.
  // Quotes are escaped, while the UTF-8 bytes go out unchanged.
  EXPECT_EQ(request_body(requests[0]),
            "{\"cpu_name\":\"Test CPU \\\"X\\\" \xC3\xA9\",\"score\":1234,\"threads\":16,"
            "\"type\":\"multi\"}");
  // The refresh is the second request, so it started only after the submission had been sent.
  EXPECT_TRUE(asks_for(requests[1], "multi"));
}

TEST_F(LeaderboardClientTest, SubmitReportsEveryKindOfRefusal) {
  using Kind = SubmitOutcome::Kind;
  struct Case {
    std::string reply;
    std::string status;
    Kind kind;  // refused: the server answered; failed: anything else
  };
  // The odd spacing and the line break must reappear in the status: the message quotes the reply
  // as received, not a re-written form of the parsed JSON.
  const std::string spaced = "{ \"ok\" : false,\n  \"why\": \"duplicate\" }";
  // A reply that parses but has no true "ok", including an array, is a refusal. An "ok" that is
  // not a boolean, text that is not JSON, or a status other than 200 counts as failed, even when
  // the body says true.
  const Case cases[] = {
      {http_reply(200, spaced), "Submit error: Server rejected: " + spaced, Kind::refused},
      {http_reply(200, R"({"why":"no ok"})"), R"(Submit error: Server rejected: {"why":"no ok"})",
       Kind::refused},
      {http_reply(200, R"([{"ok":true}])"), R"(Submit error: Server rejected: [{"ok":true}])",
       Kind::refused},
      {http_reply(200, R"({"ok":"true"})"),
       "Submit error: [json.exception.type_error.302] type must be boolean, but is string",
       Kind::failed},
      {http_reply(200, R"({"ok":1})"),
       "Submit error: [json.exception.type_error.302] type must be boolean, but is number",
       Kind::failed},
      {http_reply(200, "ok"), "Submit error: " + parse_error_of("ok"), Kind::failed},
      {http_reply(400, R"({"ok":true})"), "Submit error: HTTP 400", Kind::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // The server is shared by all cases and its list keeps growing, so each round compares with
    // the count at its start.
    const size_t before = server.requests().size();
    serve([&](const std::string&) { return c.reply; });
    client.submit({"CPU", RunType::single, 10, 1});
    finish_requests();
    EXPECT_EQ(client.status().submit.text(), c.status);
    EXPECT_EQ(client.status().submit.outcome.kind, c.kind);
    EXPECT_TRUE(client.status().submit.is_error());
    EXPECT_EQ(server.requests().size(), before + 1);  // no refresh after a refusal
  }
  EXPECT_TRUE(client.board(RunType::single).empty());
}

TEST_F(LeaderboardClientTest, RefreshFailureAfterAcceptedSubmissionIsASubmitError) {
  serve([](const std::string&) { return http_reply(200, kSingleBoard); });
  client.fetch(RunType::single);
  finish_requests();
  // Leaves "HTTP 503" in fetch_error on purpose. The later refresh fails with 500, so a submission
  // that touched this field would be noticed.
  serve([](const std::string&) { return http_reply(503, ""); });
  client.fetch(RunType::single);
  finish_requests();
  ASSERT_EQ(client.status().fetch_error, "HTTP 503");

  serve([](const std::string& request) {
    // Accepts the submission but fails the refresh after it, which must turn the outcome into an
    // error.
    return is_post(request) ? http_reply(200, R"({"ok":true})") : http_reply(500, kMultiBoard);
  });
  client.submit({"CPU", RunType::single, 10, 1});
  finish_requests();
  EXPECT_EQ(client.status().submit.text(), "Submit error: HTTP 500");
  EXPECT_EQ(client.board(RunType::single), kSingleRows);
  EXPECT_EQ(client.status().fetch_error, "HTTP 503");  // not the submission's business
  // Two fetches, the POST and its refresh make four, so the refresh is at index 3.
  ASSERT_EQ(server.requests().size(), 4u);
  EXPECT_TRUE(asks_for(server.requests()[3], "single"));
}

TEST_F(LeaderboardClientTest, SubmitStatusMovesThroughItsTexts) {
  Gate first_post, second_post;
  // Atomic because the server's handlers may run on threads other than the test's.
  std::atomic<int> posts{0};
  serve([&](const std::string& request) {
    if (!is_post(request)) return http_reply(200, kSingleBoard);
    // fetch_add returns the value before adding: 0 for the first POST, which waits on first_post
    // and is accepted, and 1 for the second, which goes on to second_post and fails.
    if (posts.fetch_add(1) == 0) {
      first_post.wait();
      return http_reply(200, R"({"ok":true})");
    }
    second_post.wait();
    return http_reply(500, "");
  });
  EXPECT_EQ(client.status().submit.text(), "");

  client.submit({"CPU", RunType::single, 5, 1});
  // Once the POST is at the server and its reply is held, the status cannot move on, so the checks
  // below do not race with the worker.
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_EQ(client.status().submit.text(), "Submitting...");
  EXPECT_EQ(client.pending_requests(), 1);
  first_post.open();
  // Polls instead of calling shutdown(), which shows that the result appears without anyone
  // waiting for the workers. The count reaches 0 only after the refresh has ended too.
  EXPECT_TRUE(eventually([&] { return client.pending_requests() == 0; }, 5s));
  EXPECT_EQ(client.status().submit.text(), "Submitted OK (single 5)");

  client.submit({"CPU", RunType::single, 6, 1});
  // The third request is the second POST, after the first POST and its refresh.
  ASSERT_TRUE(server.wait_for_requests(3));
  EXPECT_EQ(client.status().submit.text(), "Submitting...");
  second_post.open();
  finish_requests();
  EXPECT_EQ(client.status().submit.text(), "Submit error: HTTP 500");
}

// shutdown() returns only once the request in flight has ended and its reply is stored. The
// server holds the worker in its request until the test opens the gate.
TEST_F(LeaderboardClientTest, ShutdownWaitsForRequestInFlight) {
  Gate reply;
  serve([&](const std::string&) {
    reply.wait();
    return http_reply(200, kSingleBoard);
  });
  client.fetch(RunType::single);
  ASSERT_TRUE(server.wait_for_requests(1));
  std::atomic<bool> returned{false};
  Rows board_on_return;
  // Starts at -1, which is no possible count, so a value that was never written cannot pass for 0.
  int32_t pending_on_return = -1;
  // shutdown() blocks, so it runs on a thread of its own. That thread reads the board and the
  // count straight after the return, before the test could give a late reply time to arrive.
  std::thread stopper([&] {
    client.shutdown();
    board_on_return = client.board(RunType::single);
    pending_on_return = client.pending_requests();
    returned = true;
  });
  // However long it is given, shutdown() does not return while the request is held.
  std::this_thread::sleep_for(300ms);
  // An EXPECT, so that a failure still opens the gate and joins the thread.
  EXPECT_FALSE(returned);
  reply.open();
  stopper.join();
  // The reply that was still on its way had been stored when shutdown() returned.
  EXPECT_EQ(board_on_return, kSingleRows);
  EXPECT_EQ(pending_on_return, 0);
  EXPECT_EQ(client.worker_counts().kept, 0u);
}

TEST_F(LeaderboardClientTest, FinishedWorkersAreDroppedWhenTheNextStarts) {
  serve([](const std::string&) { return http_reply(200, kSingleBoard); });
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    client.fetch(RunType::single);
    // The new worker is the only one kept. If ended workers stayed, the count would grow by one
    // each round and reach 5.
    EXPECT_EQ(client.worker_counts().kept, 1u);
    // The next round depends on this wait: a worker still running would not be dropped, and the
    // count would be 2. It also shows that an ended worker is kept until another starts.
    EXPECT_TRUE(eventually([&] { return client.worker_counts().ended == 1; }, 5s));
  }
  EXPECT_EQ(client.board(RunType::single), kSingleRows);
}

TEST_F(LeaderboardClientTest, SubmitAndWaitReturnsFinalStatus) {
  serve([](const std::string& request) {
    return is_post(request) ? http_reply(200, R"({"ok":true})") : http_reply(200, kMultiBoard);
  });
  const Submission submission{"CPU", RunType::multi, 4321, 8};
  // Takes the endpoint rather than the fixture's client and returns the outcome directly, so no
  // finish_requests() is needed before the checks.
  const SubmitOutcome accepted = submit_and_wait(server.endpoint(), submission);
  EXPECT_TRUE(accepted.accepted());
  EXPECT_EQ(accepted.submission, submission);
  EXPECT_EQ(accepted.text(), "Submitted OK (multi 4321)");
  serve([](const std::string&) { return http_reply(503, ""); });
  const SubmitOutcome failed = submit_and_wait(server.endpoint(), submission);
  EXPECT_EQ(failed.kind, SubmitOutcome::Kind::failed);
  // detail holds the bare cause; text() puts "Submit error: " in front of it.
  EXPECT_EQ(failed.detail, "HTTP 503");
  EXPECT_EQ(failed.text(), "Submit error: HTTP 503");
}

}  // namespace
}  // namespace tarnwick
