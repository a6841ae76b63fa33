// The tarnwick-leaderboard program itself: its command line, its start-up failures, a clean stop
// on SIGTERM with a request in flight, and no acknowledged result lost to SIGKILL.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "net/http_transport.h"
#include "server/sqlite_store.h"
#include "tests/net/tls_test_server.h"
#include "tests/server/loopback_server.h"
#include "tests/server/server_process.h"
#include "tests/support/child_process.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono_literals;
using test_support::submission_body;
using test_support::TempFolder;

using test_support::program_setup;
using test_support::ServerProcess;

test_support::ChildOutcome run_to_end(const TempFolder& dir, const std::vector<std::string>& args) {
  return test_support::run_to_end(program_setup(dir, args));
}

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
      {{"serve", "remove"}, "remove: unknown option"},
      {{"--cert", "server.pem"}, "--cert needs --key as well"},
      {{"--key", "server.key"}, "--key needs --cert as well"},
      {{"remove"}, "remove needs --cpu NAME"},
      {{"remove", "--cpu", "X", "--type", "both"}, "--type: expected single or multi"},
      {{"remove", "--cpu", "X", "--port", "1"}, "--port: unknown option for remove"},
  };
  for (const auto& c : cases) {
    const test_support::ChildOutcome bad = run_to_end(dir, c.args);
    EXPECT_EQ(bad.exit_code, 2) << c.message;
    EXPECT_EQ(bad.err.rfind("tarnwick-leaderboard: " + c.message, 0), 0u) << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_EQ(bad.out, "");
  }
}

TEST(LeaderboardProgram, StartUpFailuresSayWhatIsWrong) {
  TempFolder dir;
  // A port that is taken.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  const auto& certs = tarnwick::test_support::test_certificates();
  std::ofstream(dir.file("notes.txt")) << "not a database\n";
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
       "cannot use certificate"},
      // A key that does not belong to the certificate.
      {{"--db", dir.file("a.db"), "--port", "0", "--cert", certs.server_cert, "--key",
        certs.foreign_key},
       "cannot use certificate"},
      {{"--db", dir.file("notes.txt"), "--port", "0"}, "database " + dir.file("notes.txt")},
      {{"--db", dir.file("missing/a.db"), "--port", "0"}, "cannot open database"},
  };
  for (const auto& c : cases) {
    const test_support::ChildOutcome failed = run_to_end(dir, c.args);
    EXPECT_EQ(failed.exit_code, 1) << c.message;
    EXPECT_EQ(failed.err.rfind("tarnwick-leaderboard: " + c.message, 0), 0u) << failed.err;
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
  }
  close(taken);
  EXPECT_EQ(test_support::read_file(dir.file("notes.txt")), "not a database\n");
}

TEST(LeaderboardProgram, SigtermLetsTheRequestInFlightFinish) {
  TempFolder dir;
  ServerProcess server(dir, {"--db", dir.file("lb.db"), "--port", "0"});
  const uint16_t port = server.wait_until_serving();
  ASSERT_NE(port, 0) << server.err();

  // A client halfway through sending its submission when the signal arrives.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string body = submission_body("Late but kept", 321, 1, "single");
  const std::string head =
      "POST /api.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  const std::string first = head + body.substr(0, 10);
  ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::this_thread::sleep_for(300ms);
  server.send(SIGTERM);
  std::this_thread::sleep_for(300ms);
  const std::string rest = body.substr(10);
  ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  std::string reply;
  char buffer[1024];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, got);
  close(fd);

  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\n\r\n{\"ok\":true}"), std::string::npos) << reply;
  EXPECT_EQ(server.wait_for_exit(), 0);
  const std::string log = server.err();
  EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped"), std::string::npos) << log;
  // Closed cleanly: the write-ahead log was folded into the database and removed.
  EXPECT_FALSE(std::filesystem::exists(dir.file("lb.db-wal")));
  EXPECT_EQ(SqliteStore(dir.file("lb.db")).all_results(),
            (std::vector<Submission>{{"Late but kept", "single", 321, 1}}));
}

TEST(LeaderboardProgram, RemoveTakesOutOneProcessor) {
  TempFolder dir;
  {
    SqliteStore store(dir.file("lb.db"));
    store.add({"Fake 9000", "single", 9999999, 1});
    store.add({"Fake 9000", "multi", 9999999, 64});
    store.add({"Fake 9000", "multi", 9999990, 64});
    store.add({"Real", "multi", 1000, 8});
  }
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

// Submitters post distinct results as fast as they can while the server is killed outright;
// every result the server acknowledged must be in the database when it comes back.
TEST(LeaderboardProgram, SigkillUnderLoadLosesNoAcknowledgedSubmission) {
  TempFolder dir;
  const auto& certs = tarnwick::test_support::test_certificates();
  const std::vector<std::string> args = {
      "--db",  dir.file("lb.db"), "--port",       "0", "--cert",       certs.server_cert,
      "--key", certs.server_key,  "--rate-limit", "0", "--board-rows", "100000"};
  std::set<std::string> acknowledged;
  int attempts = 0;
  for (int round = 0; round < 2; ++round) {
    ServerProcess server(dir, args);
    const uint16_t port = server.wait_until_serving();
    ASSERT_NE(port, 0) << server.err();
    const Endpoint endpoint{"127.0.0.1", port, certs.ca_file};

    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
      submitters.emplace_back([&, t] {
        for (int i = 0; !stop; ++i) {
          const std::string name =
              "crash-" + std::to_string(round) + "-" + std::to_string(t) + "-" + std::to_string(i);
          try {
            const std::string reply =
                http_post(endpoint, "/api.php", submission_body(name, i + 1, 1, "single"));
            std::lock_guard lock(mutex);
            ++attempts;
            if (reply == R"({"ok":true})") acknowledged.insert(name);
          } catch (const std::exception&) {
            return;  // the server is gone
          }
        }
      });
    }
    std::this_thread::sleep_for(1500ms);
    server.send(SIGKILL);
    EXPECT_EQ(server.wait_for_exit(), 128 + SIGKILL);
    stop = true;
    for (std::thread& submitter : submitters) submitter.join();
  }
  ASSERT_GT(acknowledged.size(), 20u) << "too few submissions to show anything";

  // The file opens and passes its integrity check, and holds every acknowledged result.
  std::set<std::string> stored;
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
  for (const auto& row : board["leaderboard"]) shown.insert(row["cpu"].get<std::string>());
  for (const std::string& name : acknowledged) EXPECT_TRUE(shown.count(name)) << name;
  std::printf("crash test: %zu of %d submissions acknowledged before SIGKILL, all kept\n",
              acknowledged.size(), attempts);
  server.send(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(), 0);
}

}  // namespace
}  // namespace tarnwick::server
