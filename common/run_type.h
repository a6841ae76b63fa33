// The two kinds of benchmark run and their names. A run's kind follows from its thread count
// alone; its name is written only where text is needed: "history.json", the leaderboard's
// messages and the names of its two boards, which are compared byte for byte everywhere.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick {

enum class RunType {
  single,  // one worker thread
  multi,   // every other thread count
};

inline constexpr char kSingleRun[] = "single";
inline constexpr char kMultiRun[] = "multi";

// "single" or "multi".
inline const char* run_type_name(RunType type) {
  return type == RunType::single ? kSingleRun : kMultiRun;
}

// single for one worker thread, multi for any other count.
inline RunType run_type_for_threads(int32_t thread_count) {
  return thread_count == 1 ? RunType::single : RunType::multi;
}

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

}  // namespace tarnwick
