// Waiting in tests for something another thread or process does, with a deadline, so that a
// hang fails its test instead of stalling the suite.
#pragma once

#include <chrono>
#include <functional>

namespace tarnwick::test_support {

// Asks `done` every `step` until it holds (true) or `limit` has passed (false, after one last
// look). `limit` is what a release build needs; sanitizer builds wait scaled(limit).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(2));

}  // namespace tarnwick::test_support
