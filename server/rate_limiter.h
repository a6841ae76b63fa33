// How often one client may do something (submit, search, open a TLS connection): a bucket per
// client that holds up to a burst and refills evenly, so a burst is allowed once and a steady
// client gets one more per refill. For submissions the burst is the hourly allowance, refilled
// over the hour. The IPv6 prefixes around a client have buckets of their own, a few clients'
// worth (budget_keys(), server/client_address.h), and an attempt must find room in every one.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/client_address.h"

namespace tarnwick::server {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // `per_hour`: submissions an address may make in an hour; 0 turns the limit off.
  explicit RateLimiter(int64_t per_hour);
  // A bucket of `burst` that refills by `per_second`; a burst of 0 turns the limit off.
  RateLimiter(double burst, double per_second);

  // Counts one attempt from `address` at `now`. Returns 0 when it is allowed, otherwise the
  // whole seconds (at least 1) until the address may try again.
  int64_t take(const std::string& address, Clock::time_point now = Clock::now());
  // Counts one attempt against every key of `keys`, each with a bucket of its share times the
  // burst, refilled at its share times the rate: allowed (0) only when each has room, and then
  // taken from each; otherwise nothing is taken and the seconds until all have room are returned.
  int64_t take(const std::vector<BudgetKey>& keys, Clock::time_point now = Clock::now());

  // Addresses with a bucket that is not full (for tests of the memory bound).
  size_t tracked_addresses();

 private:
  struct Bucket {
    double tokens = 0;          // attempts available now
    Clock::time_point updated;  // when `tokens` was last brought up to date
    double share = 1;           // clients' worth: the burst and the rate are this many times
  };
  void forget_full_buckets(Clock::time_point now);

  const double capacity_;
  const double per_second_;  // refill rate
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  uint64_t calls_since_sweep_ = 0;
};

}  // namespace tarnwick::server
