#include "server/rate_limiter.h"

#include <gtest/gtest.h>

namespace tarnwick::server {
namespace {

using std::chrono::seconds;

TEST(RateLimiter, AllowsTheHourlyBurstThenOneSubmissionPerInterval) {
  RateLimiter limiter(60);  // one submission a minute once the burst is spent
  const auto start = RateLimiter::Clock::now();
  for (int i = 0; i < 60; ++i) ASSERT_EQ(limiter.take("10.0.0.1", start), 0) << i;
  EXPECT_EQ(limiter.take("10.0.0.1", start), 60);
  EXPECT_EQ(limiter.take("10.0.0.1", start + seconds(45)), 15);
  EXPECT_EQ(limiter.take("10.0.0.1", start + seconds(60)), 0);
  EXPECT_EQ(limiter.take("10.0.0.1", start + seconds(61)), 59);
  // Another address has its own allowance.
  EXPECT_EQ(limiter.take("10.0.0.2", start + seconds(61)), 0);
  // A long pause refills the bucket to the hourly allowance, never above it.
  const auto later = start + seconds(10 * 3600);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(limiter.take("10.0.0.1", later), 0) << i;
  EXPECT_GT(limiter.take("10.0.0.1", later), 0);
}

TEST(RateLimiter, RetryAfterIsAtLeastOneSecond) {
  RateLimiter limiter(7200);  // two a second
  const auto start = RateLimiter::Clock::now();
  for (int i = 0; i < 7200; ++i) limiter.take("a", start);
  EXPECT_EQ(limiter.take("a", start), 1);
}

TEST(RateLimiter, ZeroMeansNoLimitAndFullBucketsAreForgotten) {
  RateLimiter unlimited(0);
  const auto start = RateLimiter::Clock::now();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(unlimited.take("a", start), 0);

  RateLimiter limiter(60);
  for (int i = 0; i < 2000; ++i) limiter.take("addr-" + std::to_string(i), start);
  EXPECT_GT(limiter.tracked_addresses(), 900u);
  // An hour on, every bucket is full again; the next sweep drops them.
  const auto later = start + seconds(3601);
  for (int i = 0; i < 1100; ++i) limiter.take("late", later);
  EXPECT_LE(limiter.tracked_addresses(), 1u);
}

}  // namespace
}  // namespace tarnwick::server
