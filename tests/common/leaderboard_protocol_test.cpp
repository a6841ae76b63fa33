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

TEST(LeaderboardProtocol, NamesAndBoundsAreTheOnesBothSidesUse) {
  EXPECT_EQ(std::string(kApiPath), "/api.php");
  EXPECT_EQ(std::string(kTypeParameter), "type");
  EXPECT_EQ(std::string(kCpuNameField), "cpu_name");
  EXPECT_EQ(std::string(kTypeField), "type");
  EXPECT_EQ(std::string(kScoreField), "score");
  EXPECT_EQ(std::string(kThreadsField), "threads");
  EXPECT_EQ(std::string(kOkField), "ok");
  EXPECT_EQ(std::string(kErrorField), "error");
  EXPECT_EQ(std::string(kBoardField), "leaderboard");
  EXPECT_EQ(std::string(kRowCpuField), "cpu");
  EXPECT_EQ(std::string(kRowAverageField), "avg_score");
  EXPECT_EQ(std::string(kRowRunsField), "runs");
  EXPECT_EQ(kMaxBodyBytes, 4096u);
  EXPECT_EQ(kMaxCpuNameBytes, 128u);
  EXPECT_EQ(kMaxThreads, 4096);
  EXPECT_EQ(kMaxScore, 10'000'000);
}

}  // namespace
}  // namespace tarnwick::protocol
