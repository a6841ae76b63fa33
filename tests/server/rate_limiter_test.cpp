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

// The /64s of one /56 share four clients' allowances, those of one /48 sixteen; nothing is taken
// from any bucket by an attempt that one of them refuses.
TEST(RateLimiter, PrefixesHaveBudgetsOfAFewClientsWorth) {
  RateLimiter limiter(10);
  const auto start = RateLimiter::Clock::now();
  const PrefixShares shares;
  const auto allowed = [&](const std::string& client, int attempts,
                           RateLimiter::Clock::time_point at) {
    int taken = 0;
    for (int i = 0; i < attempts; ++i) taken += limiter.take(budget_keys(client, shares), at) == 0;
    return taken;
  };
  // Sixteen /64s of 2001:db8:1::/56: forty submissions in all, the first four clients' whole.
  int home = 0;
  for (int i = 0; i < 16; ++i) {
    home += allowed("2001:db8:1:" + std::to_string(10 + i) + "::/64", 10, start);
  }
  EXPECT_EQ(home, 40);
  // The other /56s of that /48 share what is left of its sixteen: 120.
  int site = 0;
  for (int n = 1; n < 8; ++n) {
    for (int k = 0; k < 4; ++k) {
      site +=
          allowed("2001:db8:1:" + std::to_string(n) + "0" + std::to_string(k) + "::/64", 10, start);
    }
  }
  EXPECT_EQ(site, 120);
  // The longest wait of the buckets that refused: the /48's, refilling sixteen times as fast as
  // one client's.
  EXPECT_EQ(limiter.take(budget_keys("2001:db8:1:ff00::/64", shares), start), 23);
  // A refused attempt took nothing: a /64 of another /48 is untouched, and within the /56 a
  // client that never got a turn has its whole allowance once the /56 has refilled a quarter.
  EXPECT_EQ(allowed("2001:db8:2:1::/64", 10, start), 10);
  EXPECT_EQ(allowed("2001:db8:1:25::/64", 10, start + seconds(900)), 10);
  // IPv4 addresses count one by one.
  EXPECT_EQ(allowed("192.0.2.1", 11, start), 10);
  EXPECT_EQ(allowed("192.0.2.2", 11, start), 10);
}

}  // namespace
}  // namespace tarnwick::server
