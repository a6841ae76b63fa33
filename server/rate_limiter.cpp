/*
 * Grants or refuses attempts from token buckets kept in one map behind a mutex. Both take() forms
 * end in the vector one, which refills each key's bucket up to `now` and notes the longest wait,
 * then spends a token from each bucket only if no wait was found. These two passes keep a refusal
 * by one key from charging the others.
 */
#include "server/rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::server {
namespace {

// Full buckets are dropped every this many calls, so the table holds only addresses that
// submitted within the last hour.
constexpr uint64_t kSweepInterval = 1024;

}  // namespace

RateLimiter::RateLimiter(int64_t per_hour)
    : RateLimiter(static_cast<double>(per_hour), static_cast<double>(per_hour) / 3600.0) {}

RateLimiter::RateLimiter(double burst, double per_second)
    : capacity_(burst), per_second_(per_second) {}

int64_t RateLimiter::take(const std::string& address, Clock::time_point now) {
  return take(std::vector<BudgetKey>{{address, 1}}, now);
}

int64_t RateLimiter::take(const std::vector<BudgetKey>& keys, Clock::time_point now) {
  if (capacity_ <= 0) return 0;
  std::lock_guard lock(mutex_);
  if (++calls_since_sweep_ >= kSweepInterval) {
    forget_full_buckets(now);
    calls_since_sweep_ = 0;
  }
  // The pointers survive later insertions, since unordered_map does not move its elements when it
  // rehashes; the sweep erases, so it has to come first.
  std::vector<Bucket*> buckets;
  double wait = 0;
  for (const BudgetKey& key : keys) {
    const double share = static_cast<double>(std::max<int64_t>(1, key.share));
    auto [it, created] = buckets_.try_emplace(key.key, Bucket{capacity_ * share, now, share});
    Bucket& bucket = it->second;
    if (!created) {
      const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
      bucket.tokens = std::min(capacity_ * bucket.share,
                               bucket.tokens + std::max(0.0, elapsed) * per_second_ * bucket.share);
      // An earlier `now` adds nothing and leaves this time alone, so no interval is credited
      // twice.
      bucket.updated = std::max(bucket.updated, now);
    }
    if (bucket.tokens < 1.0) {
      // With 0.25 tokens, 0.5 per second and a share of 1, this is 0.75 / 0.5 = 1.5 seconds,
      // returned as 2.
      wait = std::max(wait, (1.0 - bucket.tokens) / (per_second_ * bucket.share));
    }
    buckets.push_back(&bucket);
  }
  if (wait > 0) return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(wait)));
  for (Bucket* bucket : buckets) bucket->tokens -= 1.0;
  return 0;
}

size_t RateLimiter::tracked_addresses() {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

void RateLimiter::forget_full_buckets(Clock::time_point now) {
  std::erase_if(buckets_, [&](const auto& entry) {
    const Bucket& bucket = entry.second;
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    return bucket.tokens + elapsed * per_second_ * bucket.share >= capacity_ * bucket.share;
  });
}

}  // namespace tarnwick::server
