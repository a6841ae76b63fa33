#include <gtest/gtest.h>

#include "net/http_transport.h"

namespace tarnwick {
namespace {

// The build's own settings reach the built-in endpoint, whichever transport is linked: port 443
// unless the build is a local test package's.
TEST(LeaderboardEndpoint, IsTheBuildsHostAndPort) {
  const Endpoint endpoint = leaderboard_endpoint();
  EXPECT_EQ(endpoint.host, TARNWICK_EXPECTED_LEADERBOARD_HOST);
  EXPECT_EQ(endpoint.port, TARNWICK_EXPECTED_LEADERBOARD_PORT);
  EXPECT_EQ(endpoint.ca_file, TARNWICK_EXPECTED_LEADERBOARD_CA_FILE);
}

}  // namespace
}  // namespace tarnwick
