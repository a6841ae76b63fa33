// The two kinds of benchmark run and their names. The names are stored in "history.json", sent
// to the leaderboard and name its two boards, so they are compared byte for byte everywhere.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick {

inline constexpr char kSingleRun[] = "single";  // one worker thread
inline constexpr char kMultiRun[] = "multi";    // every other thread count

// Exactly "single".
inline bool is_single_run(std::string_view type) {
  return type == kSingleRun;
}

// Exactly "multi".
inline bool is_multi_run(std::string_view type) {
  return type == kMultiRun;
}

// "single" or "multi", byte for byte.
inline bool is_run_type(std::string_view type) {
  return is_single_run(type) || is_multi_run(type);
}

// "single" for one worker thread, "multi" for any other count.
inline const char* run_type_for_threads(int32_t thread_count) {
  return thread_count == 1 ? kSingleRun : kMultiRun;
}

}  // namespace tarnwick
