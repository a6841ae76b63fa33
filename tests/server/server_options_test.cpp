#include "server/server_options.h"

#include <gtest/gtest.h>

namespace tarnwick::server {
namespace {

TEST(ParseCommandLine, DefaultsAndEveryFlag) {
  const Command plain = parse_command_line({});
  ASSERT_EQ(plain.kind, Command::Kind::kServe);
  EXPECT_EQ(plain.serve.db_path, "leaderboard.db");
  EXPECT_EQ(plain.serve.bind_address, "127.0.0.1");
  EXPECT_EQ(default_port(plain.serve), 8080);
  EXPECT_EQ(plain.serve.api.board_rows, 100);
  EXPECT_EQ(plain.serve.api.submissions_per_hour, 60);
  EXPECT_EQ(plain.serve.api.score_per_thread, 500);
  EXPECT_FALSE(plain.serve.http.behind_proxy);
  EXPECT_EQ(plain.serve.http.connections_per_address, 64);
  EXPECT_EQ(plain.serve.http.max_connections, 1024);
  EXPECT_EQ(plain.serve.http.connections_per_second, 50);
  EXPECT_EQ(plain.serve.api.search_burst, 30);
  EXPECT_EQ(plain.serve.api.searches_per_second, 2);
  EXPECT_EQ(plain.serve.confirmations, 2);
  EXPECT_TRUE(plain.serve.http.trusted_proxies.empty());
  EXPECT_EQ(plain.serve.http.prefix_shares.per_56, 4);
  EXPECT_EQ(plain.serve.http.prefix_shares.per_48, 16);
  EXPECT_EQ(plain.serve.api.prefix_shares.per_56, 4);
  EXPECT_EQ(plain.serve.api.prefix_shares.per_48, 16);

  const Command full = parse_command_line({"serve",
                                           "--db",
                                           "/var/lib/lb.db",
                                           "--bind",
                                           "::1",
                                           "--cert",
                                           "c.pem",
                                           "--key",
                                           "k.pem",
                                           "--rate-limit",
                                           "0",
                                           "--board-rows",
                                           "25",
                                           "--threads",
                                           "4",
                                           "--behind-proxy",
                                           "--connections-per-address",
                                           "0",
                                           "--max-connections",
                                           "5000",
                                           "--connection-rate",
                                           "0",
                                           "--search-limit",
                                           "6",
                                           "--max-score-per-thread",
                                           "0",
                                           "--trusted-proxy",
                                           "10.0.0.5",
                                           "--trusted-proxy",
                                           "2001:db8::/32",
                                           "--clients-per-56",
                                           "2",
                                           "--clients-per-48",
                                           "0",
                                           "--confirmations",
                                           "1"});
  EXPECT_EQ(full.serve.db_path, "/var/lib/lb.db");
  EXPECT_EQ(full.serve.bind_address, "::1");
  EXPECT_EQ(default_port(full.serve), 443);  // HTTPS without --port
  EXPECT_EQ(full.serve.http.cert_file, "c.pem");
  EXPECT_EQ(full.serve.http.key_file, "k.pem");
  EXPECT_EQ(full.serve.api.submissions_per_hour, 0);
  EXPECT_EQ(full.serve.api.board_rows, 25);
  EXPECT_EQ(full.serve.http.threads, 4);
  EXPECT_TRUE(full.serve.http.behind_proxy);
  EXPECT_EQ(full.serve.http.connections_per_address, 0);
  EXPECT_EQ(full.serve.http.max_connections, 5000);
  EXPECT_EQ(full.serve.http.connections_per_second, 0);
  EXPECT_EQ(full.serve.api.score_per_thread, 0);
  EXPECT_EQ(full.serve.api.search_burst, 1);
  EXPECT_DOUBLE_EQ(full.serve.api.searches_per_second, 0.1);
  EXPECT_EQ(full.serve.http.trusted_proxies,
            (std::vector<std::string>{"10.0.0.5", "2001:db8::/32"}));
  EXPECT_EQ(full.serve.http.prefix_shares.per_56, 2);
  EXPECT_EQ(full.serve.http.prefix_shares.per_48, 0);
  EXPECT_EQ(full.serve.api.prefix_shares.per_56, 2);
  EXPECT_EQ(full.serve.api.prefix_shares.per_48, 0);
  EXPECT_EQ(full.serve.confirmations, 1);
  const ApiSettings unlimited = parse_command_line({"--search-limit", "0"}).serve.api;
  EXPECT_EQ(unlimited.search_burst, 0);  // no limit
  EXPECT_EQ(default_port(parse_command_line({"--port", "0"}).serve), 0);

  const Command remove = parse_command_line({"remove", "--cpu", "Fake", "--type", "multi"});
  ASSERT_EQ(remove.kind, Command::Kind::kRemove);
  EXPECT_EQ(remove.remove.cpu_name, "Fake");
  EXPECT_EQ(remove.remove.type, "multi");
  EXPECT_EQ(parse_command_line({"remove", "--cpu", "x", "--help"}).kind, Command::Kind::kHelp);
}

TEST(ParseCommandLine, RefusesValuesOutOfRange) {
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "-1"},
      {"--port", "65536"},
      {"--port", ""},
      {"--port", "80 "},
      {"--threads", "0"},
      {"--threads", "1025"},
      {"--connections-per-address", "-1"},
      {"--max-connections", "0"},
      {"--connection-rate", "-1"},
      {"--max-connections", "1000001"},
      {"--board-rows", "1e3"},
      {"--rate-limit", "99999999999"},
      {"--search-limit", "-1"},
      {"--search-limit", "1000001"},
      {"--confirmations", "1001"},
      {"--clients-per-48", "x"},
      {"--behind-proxy", "--trusted-proxy", "10.0.0.0/33"},
      {"--db", ""},
      {"remove", "--cpu", ""},
  };
  for (const auto& args : bad) {
    EXPECT_THROW(parse_command_line(args), UsageError) << args[0] << " " << args[1];
  }
}

}  // namespace
}  // namespace tarnwick::server
