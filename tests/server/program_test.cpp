// The tarnwick-leaderboard program itself: its command line, its start-up failures, a clean stop
// on SIGTERM with a request in flight, and no acknowledged result lost to SIGKILL.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "net/http_transport.h"
#include "server/sqlite_store.h"
#include "tests/server/loopback_server.h"
#include "tests/server/server_process.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/time_scale.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono_literals;
using test_support::submission_body;
using test_support::TempFolder;

using test_support::program_setup;
using test_support::ServerProcess;

// Joins the two support calls for tests that need no change to the setup; the last test makes them
// separately, because it has to set before_exec in between.
test_support::ChildOutcome run_to_end(const TempFolder& dir, const std::vector<std::string>& args) {
  return test_support::run_to_end(program_setup(dir, args));
}

// Command lines that cannot be understood end with status 2, a single line on the error stream and
// nothing on the output stream. Start-up failures, in the next test, end with status 1 instead.
TEST(LeaderboardProgram, HelpAndBadFlags) {
  TempFolder dir;
  const test_support::ChildOutcome help = run_to_end(dir, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: tarnwick-leaderboard"), std::string::npos);
  EXPECT_NE(help.out.find("remove --cpu NAME"), std::string::npos);

  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--port", "70000"}, "--port: expected a whole number from 0 to 65535, got '70000'"},
      {{"--port", "8o8o"}, "--port: expected a whole number from 0 to 65535, got '8o8o'"},
      {{"--port"}, "--port: missing value"},
      {{"--rate-limit", "-1"}, "--rate-limit: expected a whole number from 0 to 1000000000"},
      {{"--board-rows", "0"}, "--board-rows: expected a whole number from 1 to 100000"},
      {{"--verbose"}, "--verbose: unknown option (try tarnwick-leaderboard --help)"},
      {{"--user", ""}, "--user: the user name is empty"},
      {{"serve", "remove"}, "remove: unknown option"},
      {{"--cert", "server.pem"}, "--cert needs --key as well"},
      {{"--key", "server.key"}, "--key needs --cert as well"},
      {{"remove"}, "remove needs --cpu NAME"},
      {{"remove", "--cpu", "X", "--type", "both"}, "--type: expected single or multi"},
      {{"remove", "--cpu", "X", "--port", "1"}, "--port: unknown option for remove"},
      {{"--confirmations", "0"}, "--confirmations: expected a whole number from 1 to 1000"},
      {{"--trusted-proxy", "10.0.0.0/8"}, "--trusted-proxy goes with --behind-proxy"},
      {{"--behind-proxy", "--trusted-proxy", "proxy.example"},
       "--trusted-proxy: expected an address or ADDRESS/PREFIX"},
      {{"--clients-per-56", "-1"}, "--clients-per-56: expected a whole number from 0 to 1000000"},
  };
  for (const auto& c : cases) {
    const test_support::ChildOutcome bad = run_to_end(dir, c.args);
    EXPECT_EQ(bad.exit_code, 2) << c.message;
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // error starts with the text. A case may therefore give just the beginning of its message, as
    // the one for --rate-limit does.
    EXPECT_EQ(bad.err.rfind("tarnwick-leaderboard: " + c.message, 0), 0u) << bad.err;
    // Exactly one newline: the reason stands on a single line, with no usage text after it.
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_EQ(bad.out, "");
  }
}

// Each case gets past the command-line checks and fails on something in its surroundings: a port,
// an address, a key pair, an account or a database file. The order of checks matters to the cases,
// since each expects its own message first although the rest of its arguments are usable.
TEST(LeaderboardProgram, StartUpFailuresSayWhatIsWrong) {
  TempFolder dir;
  // A port that is taken.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, so the kernel picks a free one and getsockname() below tells which.
  // Listening on it makes the server's own bind fail with "Address already in use".
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  const auto& certs = tarnwick::test_support::test_certificates();
  // The temporary stream is closed at the end of this statement, so the text is on disk before a
  // child reads it. The file serves twice, as a key that is none and as a database that is none.
  std::ofstream(dir.file("notes.txt")) << "not a database\n";
  // The address given to --bind is from a range reserved for documentation, which a test machine
  // should not own, so binding fails. The foreign key, unlike notes.txt, is a well-formed key; it
  // fails only because it does not match the certificate.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--db", dir.file("a.db"), "--port", port},
       "cannot listen on 127.0.0.1:" + port + ": Address already in use"},
      {{"--db", dir.file("a.db"), "--port", "0", "--bind", "192.0.2.1"},
       "cannot listen on 192.0.2.1:0"},
      {{"--db", dir.file("a.db"), "--port", "0", "--cert", dir.file("none.pem"), "--key",
        certs.server_key},
       "cannot use certificate " + dir.file("none.pem") + ": No such file or directory"},
      {{"--db", dir.file("a.db"), "--port", "0", "--cert", certs.server_cert, "--key",
        dir.file("notes.txt")},
       "cannot use key " + dir.file("notes.txt") + ": "},
      {{"--db", dir.file("a.db"), "--port", "0", "--cert", certs.server_cert, "--key",
        certs.foreign_key},
       "cannot use key " + certs.foreign_key + ": key values mismatch"},
      {{"--db", dir.file("a.db"), "--port", "0", "--user", "no-such-user-here"},
       "--user no-such-user-here: no such user"},
      {{"--db", dir.file("a.db"), "--port", "0", "--user", "root"},
       "--user root: that is root; name an unprivileged account"},
      {{"--db", dir.file("notes.txt"), "--port", "0"}, "database " + dir.file("notes.txt")},
      {{"--db", dir.file("missing/a.db"), "--port", "0"}, "cannot open database"},
  };
  for (const auto& c : cases) {
    const test_support::ChildOutcome failed = run_to_end(dir, c.args);
    EXPECT_EQ(failed.exit_code, 1) << c.message;
    EXPECT_EQ(failed.err.rfind("tarnwick-leaderboard: " + c.message, 0), 0u) << failed.err;
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
  }
  // Held open until here, because closing the socket earlier would free the port that the first
  // case needs to be taken.
  close(taken);
  // Being named as a database and refused must leave a stranger's file as it was, byte for byte.
  EXPECT_EQ(test_support::read_file(dir.file("notes.txt")), "not a database\n");
}

// Waits up to ten seconds until the server's log holds `text`.
bool log_shows(const ServerProcess& server, const std::string& text) {
  // The whole log is searched, not just what is new, so a text that was logged before matches at
  // once. Callers that send the same signal twice must wait for a different message each time.
  return test_support::eventually([&] { return server.err().find(text) != std::string::npos; }, 10s,
                                  10ms);
}

// The stop has to overlap a half-sent request, so the test fixes the order by handshakes instead
// of sleeps: head sent, "100 Continue" received, signal sent, stop seen in the log, and only then
// the body.
TEST(LeaderboardProgram, SigtermLetsTheRequestInFlightFinish) {
  TempFolder dir;
  // With --port 0 the system picks the port, and wait_until_serving() returns it, or 0 when the
  // server did not come up.
  ServerProcess server(dir, {"--db", dir.file("lb.db"), "--port", "0"});
  const uint16_t port = server.wait_until_serving();
  ASSERT_NE(port, 0) << server.err();

  // A client halfway through sending its submission when the signal arrives: its head has been
  // read and taken in (the server asked for the body with "100 Continue"), its body not yet.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string body = submission_body("Late but kept", 321, 1, "single");
  const std::string head =
      "POST /api.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/json\r\nExpect: 100-continue\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
  std::string reply;
  char buffer[1024];
  const auto deadline = std::chrono::steady_clock::now() + test_support::scaled(10s);
  // Reads no more than the interim reply still lacks, so no byte of the final reply is taken here.
  // The interim reply has 25 bytes: if the first read brings 10, the next asks for at most 15.
  while (reply.size() < go_on.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    // The short poll lets the loop look at its deadline again; a bare read() would block for as
    // long as the server stays silent.
    if (poll(&entry, 1, 100) <= 0) continue;
    const ssize_t got = read(fd, buffer, go_on.size() - reply.size());
    if (got <= 0) break;
    reply.append(buffer, static_cast<size_t>(got));
  }
  ASSERT_EQ(reply, go_on) << server.err();
  server.send(SIGTERM);
  // Waiting for the log line proves that the server had begun to stop before the body is sent.
  // Without it the request might finish first and the test would show nothing.
  ASSERT_TRUE(log_shows(server, "stopping on SIGTERM")) << server.err();
  ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  reply.clear();
  // Reads to the end of the stream, so this also needs the server to close the connection after
  // its reply; the request itself does not ask for that.
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, got);
  close(fd);

  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply << server.err();
  EXPECT_NE(reply.find("\r\n\r\n{\"ok\":true}"), std::string::npos) << reply;
  EXPECT_EQ(server.wait_for_exit(), 0);
  const std::string log = server.err();
  EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped"), std::string::npos) << log;
  // Closed cleanly: the write-ahead log was folded into the database and removed.
  EXPECT_FALSE(std::filesystem::exists(dir.file("lb.db-wal")));
  // Opened only after the check above, since a store working on this file could create a
  // write-ahead log of its own.
  const std::vector<Submission> kept = SqliteStore(dir.file("lb.db")).all_results();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].cpu_name, "Late but kept");
  EXPECT_EQ(kept[0].score, 321);
}

TEST(LeaderboardProgram, RemoveTakesOutOneProcessor) {
  TempFolder dir;
  {
    // The inner block closes this store before the program opens the same file.
    SqliteStore store(dir.file("lb.db"));
    store.add({"Fake 9000", "single", 9999999, 1});
    store.add({"Fake 9000", "multi", 9999999, 64});
    store.add({"Fake 9000", "multi", 9999990, 64});
    store.add({"Real", "multi", 1000, 8});
  }
  // Of the three "Fake 9000" rows two are multi, so this call reports 2 and leaves the single one.
  // The next call names no type and takes the remaining row, which also tests the singular "1
  // result".
  const test_support::ChildOutcome multi = run_to_end(
      dir, {"remove", "--db", dir.file("lb.db"), "--cpu", "Fake 9000", "--type", "multi"});
  EXPECT_EQ(multi.exit_code, 0) << multi.err;
  EXPECT_EQ(multi.out, "removed 2 results of \"Fake 9000\" from the multi board\n");
  const test_support::ChildOutcome rest =
      run_to_end(dir, {"remove", "--db", dir.file("lb.db"), "--cpu", "Fake 9000"});
  EXPECT_EQ(rest.out, "removed 1 result of \"Fake 9000\"\n");
  EXPECT_EQ(SqliteStore(dir.file("lb.db")).all_results(),
            (std::vector<Submission>{{"Real", "multi", 1000, 8}}));
}

// `remove --cpu` and `list --cpu` find every spelling of a name, as its row holds them.
TEST(LeaderboardProgram, ListAndRemoveFindEverySpellingOfAName) {
  // Three of the stored names differ only in their spaces: plain, with trailing spaces, and with a
  // no-break space. The fourth ends in X and is another processor. Both commands are given
  // spellings that none of the rows holds exactly.
  TempFolder dir;
  {
    SqliteStore store(dir.file("lb.db"));
    store.add({"Ryzen 7 7700", "multi", 1500, 16});
    store.add({"Ryzen 7 7700   ", "multi", 1502, 16});
    store.add({"Ryzen\u00A07 7700", "single", 120, 1});
    store.add({"Ryzen 7 7700X", "multi", 1700, 16});
  }
  const test_support::ChildOutcome listed =
      run_to_end(dir, {"list", "--db", dir.file("lb.db"), "--cpu", "Ryzen 7  7700"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // One line for each match and no heading, hence three newlines for three spellings.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
  // The no-break space is printed as an escape, so that an operator can tell it from an ordinary
  // space; the name is quoted for the same reason, to make spaces at its end visible.
  EXPECT_NE(listed.out.find("\"Ryzen\\u{00A0}7 7700\""), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("7700X"), std::string::npos) << listed.out;
  const test_support::ChildOutcome removed =
      run_to_end(dir, {"remove", "--db", dir.file("lb.db"), "--cpu", "Ryzen 7 7700 "});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  // The message repeats the name as it was typed, trailing space included, and not as any row
  // holds it.
  EXPECT_EQ(removed.out, "removed 3 results of \"Ryzen 7 7700 \"\n");
  const std::vector<Submission> kept = SqliteStore(dir.file("lb.db")).all_results();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].cpu_name, "Ryzen 7 7700X");
}

// With --confirmations 1 (the local board start.sh runs) every result counts at once, so a lone
// user's row ranks by its score; a server started on the same file with the default counts a
// thread count only once two networks share it.
TEST(LeaderboardProgram, ConfirmationsSetHowManyNetworksConfirmAThreadCount) {
  TempFolder dir;
  // Starts a server on the shared database file, posts the results if asked, and returns the
  // board. The server is stopped and waited for before the return, so that the next one has the
  // file to itself and finds everything written.
  const auto board_with = [&](const std::vector<std::string>& extra, bool submit) {
    // All requests come from this machine, so --behind-proxy is what makes the forwarded address
    // count as the submitter's. The rate limit is switched off to keep it out of the result.
    std::vector<std::string> args = {"--db", dir.file("lb.db"), "--port", "0", "--rate-limit",
                                     "0",    "--behind-proxy"};
    args.insert(args.end(), extra.begin(), extra.end());
    ServerProcess server(dir, args);
    const uint16_t port = server.wait_until_serving();
    EXPECT_NE(port, 0) << server.err();
    httplib::Client client("127.0.0.1", port);
    const auto post = [&](const std::string& from, const std::string& name, int score) {
      const auto reply = client.Post("/api.php", {{"X-Forwarded-For", from}},
                                     submission_body(name, score, 16, "multi"), "application/json");
      EXPECT_TRUE(reply && reply->body == R"({"ok":true})") << from;
    };
    if (submit) {
      // The two "Shared" senders differ in the third byte of their addresses, which is enough to
      // count as two networks. "Lone" has one sender only.
      post("198.51.100.7", "Shared", 1500);
      post("198.51.101.7", "Shared", 1510);
      post("203.0.113.5", "Lone", 8000);
    }
    const auto reply = client.Get("/api.php?type=multi");
    server.send(SIGTERM);
    EXPECT_EQ(server.wait_for_exit(), 0) << server.err();
    // A request that failed gives an empty body, which the comparisons below then report.
    return reply ? reply->body : "";
  };
  // One network is enough here, so rows rank by score alone: 8000 comes before the mean of 1500
  // and 1510, which is 1505.
  EXPECT_EQ(board_with({"--confirmations", "1"}, true),
            R"({"leaderboard":[{"cpu":"Lone","avg_score":8000,"runs":1},)"
            R"({"cpu":"Shared","avg_score":1505,"runs":2}]})");
  // Nothing new is posted, so the changed order comes from the setting alone: "Lone" has one
  // network where two are needed and drops below the confirmed 1505, in spite of its 8000.
  EXPECT_EQ(board_with({}, false), R"({"leaderboard":[{"cpu":"Shared","avg_score":1505,"runs":2},)"
                                   R"({"cpu":"Lone","avg_score":8000,"runs":1}]})");
}

// Submitters post distinct results as fast as they can while the server is killed outright;
// every result the server acknowledged must be in the database when it comes back. Until the kill
// every submission must be acknowledged; after it, only a connection the server never answered
// (or broke off mid-reply) is expected.
TEST(LeaderboardProgram, SigkillUnderLoadLosesNoAcknowledgedSubmission) {
  // Four threads post under names that occur only once and note which were acknowledged, until the
  // server is killed. This happens twice on the same file, so the second server starts from what
  // the first kill left behind. Afterwards the names are looked up both in the file and on the
  // board of a restarted server.
  TempFolder dir;
  const auto& certs = tarnwick::test_support::test_certificates();
  // No connection rate: four submitters on one address open connections far faster than any
  // real client.
  const std::vector<std::string> args = {"--db",
                                         dir.file("lb.db"),
                                         "--port",
                                         "0",
                                         "--cert",
                                         certs.server_cert,
                                         "--key",
                                         certs.server_key,
                                         "--rate-limit",
                                         "0",
                                         "--connection-rate",
                                         "0",
                                         "--board-rows",
                                         "100000"};
  std::set<std::string> acknowledged;
  std::vector<std::string> failures;  // anything but an acknowledgement before the kill, and
                                      // anything but a lost connection after it
  int attempts = 0;
  for (int round = 0; round < 2; ++round) {
    ServerProcess server(dir, args);
    const uint16_t port = server.wait_until_serving();
    // An ASSERT returns from the test at once, which is possible here because no thread runs yet.
    // From the first submitter until the joins the checks are EXPECTs, since destroying a thread
    // that has not been joined ends the whole program.
    ASSERT_NE(port, 0) << server.err();
    const Endpoint endpoint{"127.0.0.1", port, certs.ca_file};

    // Guards acknowledged, failures and attempts while the submitters run. The size below is read
    // without it because they have not started.
    std::mutex mutex;
    const size_t acknowledged_before = acknowledged.size();
    // Set before the signal is sent: a failure seen while it is false cannot be the kill's.
    std::atomic<bool> killing{false};
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
      // The thread number is captured by value, as the loop changes t while the threads run; the
      // rest is shared by reference and outlives them through the joins below.
      submitters.emplace_back([&, t] {
        for (int i = 0;; ++i) {
          // Round, thread and counter make the name unique over the whole test, for example
          // "crash-1-3-0", so each acknowledgement can be traced to one stored row.
          const std::string name =
              "crash-" + std::to_string(round) + "-" + std::to_string(t) + "-" + std::to_string(i);
          std::string reply, error;
          try {
            reply = http_post(endpoint, "/api.php", submission_body(name, i + 1, 1, "single"));
          } catch (const std::exception& e) {
            error = e.what();
          }
          // Read before waiting for the lock. During that wait the main thread might set the flag,
          // and a failure that came before the kill would then be excused as one caused by it.
          const bool after_kill = killing;
          std::lock_guard lock(mutex);
          ++attempts;
          if (error.empty() && reply == R"({"ok":true})") {
            acknowledged.insert(name);
            continue;
          }
          // A connection refused or reset: no reply, or the start of the one being sent.
          const bool lost = error == "HttpSendRequest failed" ||
                            (error.empty() && std::string(R"({"ok":true})").starts_with(reply));
          // After the kill an empty reply or a beginning such as {"ok": passes as a lost
          // connection, while an error reply or some other exception is still a failure. Before
          // the kill nothing but the full acknowledgement will do.
          if (!after_kill || !lost) {
            failures.push_back(name + (after_kill ? " after" : " before") +
                               " the kill: " + (error.empty() ? "reply " + reply : error));
          }
          return;  // the server is gone, or the test has failed
        }
      });
    }
    // Killed amid the flow, once this round has seen a good number of submissions acknowledged.
    EXPECT_TRUE(test_support::eventually(
        [&] {
          // Each round waits for 15 new acknowledgements, so two full rounds give at least 30,
          // more than the 20 that the check after the loop requires. A failure ends the wait too,
          // since a submitter that failed has stopped posting.
          std::lock_guard lock(mutex);
          return acknowledged.size() >= acknowledged_before + 15 || !failures.empty();
        },
        30s));
    killing = true;
    server.send(SIGKILL);
    // Death by a signal is reported as 128 plus its number, so 137 for SIGKILL. Any other value
    // would mean that the server ended by itself.
    EXPECT_EQ(server.wait_for_exit(), 128 + SIGKILL);
    // Each submitter returns at its first unacknowledged request, so the joins end once the server
    // is gone. After them the shared sets can be read without the lock.
    for (std::thread& submitter : submitters) submitter.join();
  }
  // Reported from the main thread once both rounds are over, so that every failure is listed, not
  // just the first.
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  ASSERT_GT(acknowledged.size(), 20u) << "too few submissions to show anything";

  // The file opens and passes its integrity check, and holds every acknowledged result.
  std::set<std::string> stored;
  // The file may hold more than was acknowledged, because a result can be stored and its reply
  // lost in the kill. So the check goes one way only: acknowledged names must be stored.
  for (const Submission& s : SqliteStore(dir.file("lb.db")).all_results())
    stored.insert(s.cpu_name);
  for (const std::string& name : acknowledged) EXPECT_TRUE(stored.count(name)) << name;

  // The restarted server serves them.
  ServerProcess server(dir, args);
  const uint16_t port = server.wait_until_serving();
  ASSERT_NE(port, 0) << server.err();
  const auto board = nlohmann::json::parse(
      http_get(Endpoint{"127.0.0.1", port, certs.ca_file}, "/api.php?type=single"));
  std::set<std::string> shown;
  // Each name has a row of its own, which is why the server runs with --board-rows at its highest
  // value; a shorter board could leave out results that were in fact kept.
  for (const auto& row : board["leaderboard"]) shown.insert(row["cpu"].get<std::string>());
  for (const std::string& name : acknowledged) EXPECT_TRUE(shown.count(name)) << name;
  std::printf("crash test: %zu of %d submissions acknowledged before SIGKILL, all kept\n",
              acknowledged.size(), attempts);
  server.send(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(), 0);
}

// A renewal as a hook does it: the new file written beside the old one, then renamed over it.
void install_file(const std::string& from, const std::string& to) {
  // The copy goes into the same folder because a rename within one file system replaces the target
  // in a single step: a reader finds either the old file or the complete new one.
  test_support::write_file(to + ".new", test_support::read_file(from));
  std::filesystem::rename(to + ".new", to);
}

// Certificates are told apart by their PEM text as a client receives it. One connection is kept
// open across the reload, while new ones are made after each signal to see which certificate they
// get.
TEST(LeaderboardProgram, SighupGivesNewConnectionsTheRenewedCertificate) {
  TempFolder dir;
  const auto& certs = tarnwick::test_support::test_certificates();
  install_file(certs.server_cert, dir.file("cert.pem"));
  install_file(certs.server_key, dir.file("key.pem"));
  ServerProcess server(dir, {"--db", dir.file("lb.db"), "--port", "0", "--cert",
                             dir.file("cert.pem"), "--key", dir.file("key.pem")});
  const uint16_t port = server.wait_until_serving();
  ASSERT_NE(port, 0) << server.err();
  const std::string old_pem = test_support::read_file(certs.server_cert);
  const std::string new_pem = test_support::read_file(certs.foreign_cert);
  // If the two were equal, the comparisons after the reload would pass without any reload.
  ASSERT_NE(old_pem, new_pem);

  test_support::RawTlsClient before(port);
  EXPECT_EQ(before.certificate_pem(), old_pem);
  EXPECT_EQ(before.get("/api.php?type=single").rfind("HTTP/1.1 200", 0), 0u);

  // Both files are in place before the signal goes out; a reload between the two would meet the
  // new certificate with the old key.
  install_file(certs.foreign_cert, dir.file("cert.pem"));
  install_file(certs.foreign_key, dir.file("key.pem"));
  server.send(SIGHUP);
  // The signal is handled some time after it is sent, so a client connecting before this line
  // appears might still be given the old certificate.
  ASSERT_TRUE(log_shows(server, "SIGHUP: reloaded the certificate and key")) << server.err();
  EXPECT_EQ(test_support::RawTlsClient(port).certificate_pem(), new_pem);
  // The connection made before the reload goes on with its own.
  EXPECT_EQ(before.get("/api.php?type=multi").rfind("HTTP/1.1 200", 0), 0u);

  // A renewal that went wrong leaves the server with the pair it has.
  test_support::write_file(dir.file("key.pem"), "not a key\n");
  server.send(SIGHUP);
  ASSERT_TRUE(log_shows(
      server, "SIGHUP: kept the certificate in use: cannot use key " + dir.file("key.pem") + ": "))
      << server.err();
  // Still the renewed certificate, not the one from the start: the failed reload changed nothing.
  EXPECT_EQ(test_support::RawTlsClient(port).certificate_pem(), new_pem);

  server.send(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(), 0) << server.err();
}

// The program with a terminal of its own, as an operator starts it by hand: what it writes there
// within ten seconds, and its exit status (-1 when it had to be killed).
std::pair<std::string, int> run_on_a_terminal(const std::vector<std::string>& args) {
  // The pointers for execv() lead into these strings, so the vector must not change once they are
  // collected. All of it is built before the fork, which leaves the child nothing to do but start
  // the program.
  std::vector<std::string> argv = {TARNWICK_LEADERBOARD_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int terminal = -1;
  // The child gets a new session with the pseudo-terminal as its controlling terminal and as its
  // three standard streams, so a prompt would show up here even if it were written to /dev/tty
  // directly.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(pointers[0], pointers.data());
    // Reached only when execv() fails. The child leaves by _exit() so that it does not run the
    // test program's exit handlers or flush its copied buffers.
    _exit(127);
  }
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{terminal, POLLIN, 0};
    // Wakes every 50 ms at the latest, so a program that sits silently at a prompt cannot hold the
    // loop past its deadline.
    if (poll(&entry, 1, 50) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0)
      ended = true;  // the program closed its end: EIO
    else
      shown.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  // A program that is still running at the deadline is killed first; otherwise waitpid() would
  // wait for it without end.
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(terminal);
  return {shown, ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A server asking for a passphrase would hang when nobody is at the terminal, so an encrypted key
// has to end the start with a reason. The run needs a real terminal, since without one there would
// be nowhere to prompt.
TEST(LeaderboardProgram, AnEncryptedKeyIsRefusedWithOpenSslsReasonNotPrompted) {
  TempFolder dir;
  const auto& certs = tarnwick::test_support::test_certificates();
  // Both ways OpenSSL writes an encrypted key: PKCS#8 and the older PEM headers.
  const struct {
    std::string name;
    std::string command;
  } keys[] = {
      {"pkcs8.key", "openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret"},
      {"traditional.key", "openssl ec -aes256 -passout pass:secret"},
  };
  for (const auto& key : keys) {
    // Both files are made from the server's own key, which matches the certificate, so encryption
    // is the one thing wrong with them.
    const std::string command = key.command + " -in '" + certs.server_key + "' -out '" +
                                dir.file(key.name) + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto [shown, status] =
        run_on_a_terminal({"--db", dir.file("lb.db"), "--port", "0", "--cert", certs.server_cert,
                           "--key", dir.file(key.name)});
    // Status 1 is a start-up failure; -1 would mean that the program was still waiting when time
    // ran out.
    EXPECT_EQ(status, 1) << key.name << ": " << shown;
    EXPECT_NE(shown.find("tarnwick-leaderboard: cannot use key " + dir.file(key.name) +
                         ": interrupted or cancelled"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("bad password read"), std::string::npos) << shown;
    EXPECT_NE(shown.find("the key is encrypted"), std::string::npos) << shown;
    // OpenSSL's usual prompt contains these words, so their absence shows that it was not printed.
    EXPECT_EQ(shown.find("pass phrase"), std::string::npos) << shown;
  }
  // The key is refused before the database is opened, so the failed starts leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("lb.db")));
}

// The uid, gid, groups and effective capabilities lines of a process's status.
std::map<std::string, std::string> process_identity(pid_t pid) {
  std::map<std::string, std::string> identity;
  std::istringstream status(test_support::read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    const size_t colon = line.find(':');
    const std::string name = line.substr(0, colon);
    if (name != "Uid" && name != "Gid" && name != "Groups" && name != "CapEff") continue;
    std::istringstream values(line.substr(colon + 1));
    std::string value, joined;
    while (values >> value) joined += (joined.empty() ? "" : " ") + value;
    identity[name] = joined;
  }
  return identity;
}

// A port below 1024 that nothing listens on now, or 0.
uint16_t free_low_port() {
  for (uint16_t port = 980; port < 1024; ++port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    // Lets the bind succeed on a port where only connections of an earlier run linger, which would
    // otherwise look taken.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

// Gives the server two things that need root, a low port and a key that only root can read, and a
// data folder that belongs to the account. It must use the first two before switching and create
// its database after it.
TEST(LeaderboardProgram, UserGivesUpRootAfterBindingAndReadingTheKey) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs a test run as root";
  const passwd* account = getpwnam("nobody");
  ASSERT_NE(account, nullptr) << "the test needs the account \"nobody\"";
  // Copied at once, because getpwnam() returns a shared record that a later lookup may overwrite.
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  std::vector<gid_t> groups(64);
  int group_count = static_cast<int>(groups.size());
  // The call returns -1 when the account has more groups than the 64 slots; otherwise it sets
  // group_count to the number found.
  ASSERT_GE(getgrouplist("nobody", gid, groups.data(), &group_count), 0);
  groups.resize(static_cast<size_t>(group_count));
  // The kernel lists a process's groups in ascending order, so the expected text has to be sorted
  // to match.
  std::sort(groups.begin(), groups.end());
  std::string expected_groups;
  for (const gid_t group : groups) {
    expected_groups += (expected_groups.empty() ? "" : " ") + std::to_string(group);
  }

  TempFolder dir;
  const auto& certs = tarnwick::test_support::test_certificates();
  // A key only root may read, and a folder the account may write its database into.
  install_file(certs.server_key, dir.file("key.pem"));
  ASSERT_EQ(chmod(dir.file("key.pem").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0700), 0);
  ASSERT_EQ(chown(dir.file("data").c_str(), uid, gid), 0);
  const uint16_t low_port = free_low_port();
  ASSERT_NE(low_port, 0) << "no free port below 1024";

  ServerProcess server(
      dir, {"--db", dir.file("data/lb.db"), "--port", std::to_string(low_port), "--cert",
            certs.server_cert, "--key", dir.file("key.pem"), "--user", "nobody"});
  ASSERT_EQ(server.wait_until_serving(), low_port) << server.err();
  EXPECT_NE(server.err().find(", as user nobody"), std::string::npos) << server.err();
  const std::map<std::string, std::string> identity = process_identity(server.pid());
  const std::string ids = std::to_string(uid);
  // The four numbers are the real, effective, saved and file-system ids. All must have changed:
  // with a saved id of 0 the process could make itself root again.
  EXPECT_EQ(identity.at("Uid"), ids + " " + ids + " " + ids + " " + ids);
  const std::string gids = std::to_string(gid);
  EXPECT_EQ(identity.at("Gid"), gids + " " + gids + " " + gids + " " + gids);
  EXPECT_EQ(identity.at("Groups"), expected_groups);
  // A hexadecimal mask with one bit for each capability; all zeros means that none is in effect.
  EXPECT_EQ(identity.at("CapEff"), "0000000000000000");

  // It serves, and what it wrote belongs to the account.
  const auto board = nlohmann::json::parse(
      http_get(Endpoint{"127.0.0.1", low_port, certs.ca_file}, "/api.php?type=single"));
  EXPECT_TRUE(board["leaderboard"].is_array()) << board.dump();
  struct stat database {};
  ASSERT_EQ(stat(dir.file("data/lb.db").c_str(), &database), 0);
  // The owner shows that the database was created after the switch, not by root beforehand.
  EXPECT_EQ(database.st_uid, uid);

  // As that account it can no longer read the key it started with.
  server.send(SIGHUP);
  // The key is root's and has mode 0600, so it could be read at the start but not now. The failed
  // reload must not stop the server, which is why a clean exit is still expected below.
  EXPECT_TRUE(log_shows(server, "SIGHUP: kept the certificate in use: cannot use key " +
                                    dir.file("key.pem") + ": Permission denied"))
      << server.err();
  server.send(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(), 0) << server.err();

  // Started as another account, the server cannot switch and says so.
  test_support::ChildSetup setup =
      program_setup(dir, {"--port", "0", "--db", dir.file("data/other.db"), "--user", "daemon"});
  // The groups and the group id have to go before the user id, because a process that has given up
  // uid 0 may no longer change them.
  setup.before_exec = [&] {
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
  };
  const test_support::ChildOutcome refused = test_support::run_to_end(setup);
  EXPECT_EQ(refused.exit_code, 1);
  // The uid in the message is that of "nobody", the account the child took on, and not that of
  // "daemon", which it asked for.
  EXPECT_EQ(refused.err.rfind("tarnwick-leaderboard: --user daemon: only a server started as "
                              "root can switch users (this one runs as uid " +
                                  ids + ")",
                              0),
            0u)
      << refused.err;
}

}  // namespace
}  // namespace tarnwick::server
