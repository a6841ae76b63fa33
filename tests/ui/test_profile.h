// The run profile of window tests: a workload of a few tiles and a leaderboard that nothing
// answers.
#pragma once

#include "tests/support/nowhere_endpoint.h"
#include "ui/run_profile.h"

namespace tarnwick::test_support {

// 64 x 40 pixels (four 32-pixel tiles, the last row 8 high) at `samples` per pixel.
inline RunProfile test_profile(int32_t samples = 2) {
  RunProfile profile;
  profile.workload = reduced_config(64, 40, samples);
  profile.workload_kind = Workload::custom;
  profile.leaderboard = nowhere_endpoint();
  return profile;
}

}  // namespace tarnwick::test_support
