/*
 * Pins the path and query used to fetch a board, with the type placed unchanged after "type=",
 * even an empty one.
 */
#include "common/leaderboard_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::protocol {
namespace {

TEST(LeaderboardProtocol, BoardPathNamesTheTypeInTheQuery) {
  EXPECT_EQ(board_path(kSingleRun), "/api.php?type=single");
  EXPECT_EQ(board_path(kMultiRun), "/api.php?type=multi");
  EXPECT_EQ(board_path(""), "/api.php?type=");
}

}  // namespace
}  // namespace tarnwick::protocol
