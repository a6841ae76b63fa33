// Upper bounds of time inside tests, grown in the builds where everything runs slower.
#pragma once

#include <chrono>

#ifndef TARNWICK_TEST_TIME_SCALE
#error "TARNWICK_TEST_TIME_SCALE comes with tarnwick_test_support (tests/CMakeLists.txt)"
#endif

namespace tarnwick::test_support {

// How many times longer this build takes than a release build: 1, or more in sanitizer builds.
inline constexpr int kTimeScale = TARNWICK_TEST_TIME_SCALE;

// A limit on how long something may take in a release build, as it holds in this build. Every
// bound a test waits up to or measures against goes through here; how long a test sleeps to
// make something happen does not.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> bound) {
  return bound * kTimeScale;
}

}  // namespace tarnwick::test_support
