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

// Deployed clients and servers speak these names: a change here breaks them.
TEST(LeaderboardProtocol, NamesAndBoundsAreTheOnesBothSidesUse) {
  const struct {
    std::string name;
    const char* expected;
  } names[] = {
      {kApiPath, "/api.php"}, {kTypeParameter, "type"},        {kCpuNameField, "cpu_name"},
      {kTypeField, "type"},   {kScoreField, "score"},          {kThreadsField, "threads"},
      {kOkField, "ok"},       {kErrorField, "error"},          {kBoardField, "leaderboard"},
      {kRowCpuField, "cpu"},  {kRowAverageField, "avg_score"}, {kRowRunsField, "runs"},
  };
  for (const auto& n : names) EXPECT_EQ(n.name, n.expected);
  EXPECT_EQ(kMaxBodyBytes, 4096u);
  EXPECT_EQ(kMaxCpuNameBytes, 128u);
  EXPECT_EQ(kMaxThreads, 4096);
  EXPECT_EQ(kMaxScore, 10'000'000);
}

}  // namespace
}  // namespace tarnwick::protocol
