// The tarnwick-leaderboard program's commits reach the disk before it answers: with a shim
// preloaded that counts fsync and fdatasync calls, each acknowledged submission that commits
// alone costs one. (A SIGKILL cannot show this: the kernel keeps what was written.)
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_transport.h"
#include "tests/server/loopback_server.h"
#include "tests/server/server_process.h"
#include "tests/support/tls_test_server.h"

extern char** environ;

namespace tarnwick::server {
namespace {

using test_support::TempFolder;

TEST(LeaderboardDurability, EachAcknowledgedSubmissionIsSyncedBeforeItsAnswer) {
  TempFolder dir;
  const auto& certs = test_support::test_certificates();
  test_support::ChildSetup setup = test_support::program_setup(
      dir, {"--db", dir.file("lb.db"), "--port", "0", "--cert", certs.server_cert, "--key",
            certs.server_key, "--rate-limit", "0"});
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  environment.push_back(std::string("LD_PRELOAD=") + TARNWICK_FSYNC_SHIM);
  environment.push_back("FSYNC_SHIM_COUNT_FILE=" + dir.file("syncs"));
  setup.environment = environment;
  test_support::ServerProcess server(std::move(setup));
  const uint16_t port = server.wait_until_serving();
  ASSERT_NE(port, 0) << server.err();

  // One after another, so that each commits alone.
  constexpr int kSubmissions = 30;
  const Endpoint endpoint{"127.0.0.1", port, certs.ca_file};
  for (int i = 0; i < kSubmissions; ++i) {
    ASSERT_EQ(http_post(endpoint, "/api.php",
                        test_support::submission_body("Synced " + std::to_string(i), 100 + i, 1,
                                                      "single")),
              R"({"ok":true})");
  }
  server.send(SIGTERM);
  ASSERT_EQ(server.wait_for_exit(), 0) << server.err();
  const std::string count = test_support::read_file(dir.file("syncs"));
  ASSERT_FALSE(count.empty()) << "the shim wrote no count";
  const long syncs = std::atol(count.c_str());
  EXPECT_GE(syncs, kSubmissions);
  // About one each, besides a few for opening, the layout and closing: not several per commit.
  EXPECT_LE(syncs, kSubmissions + 20);
  std::printf("%d submissions, %ld syncs\n", kSubmissions, syncs);
}

}  // namespace
}  // namespace tarnwick::server
