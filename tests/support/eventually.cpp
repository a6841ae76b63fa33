/*
 * Polls a condition against a steady-clock deadline, so a change of the system time cannot stretch
 * or cut the wait.
 */
#include "tests/support/eventually.h"

#include <thread>

#include "tests/support/time_scale.h"

namespace tarnwick::test_support {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  // The only look when `limit` is zero or negative.
  return done();
}

}  // namespace tarnwick::test_support
