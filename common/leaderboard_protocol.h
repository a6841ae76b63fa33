// What the leaderboard client and server say to each other, in one place so that they cannot
// disagree:
//   GET  /api.php?type=single|multi  {"leaderboard": [{"cpu", "avg_score", "runs"}, ...]}
//   POST /api.php                    {"cpu_name", "type", "score", "threads"}
//                                    answered {"ok": true} or {"ok": false, "error": reason}
// The board types are the run types of common/run_type.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/run_type.h"

namespace tarnwick::protocol {

inline constexpr char kApiPath[] = "/api.php";
inline constexpr char kTypeParameter[] = "type";  // the board's query parameter

// The members of a submission.
inline constexpr char kCpuNameField[] = "cpu_name";
inline constexpr char kTypeField[] = "type";
inline constexpr char kScoreField[] = "score";
inline constexpr char kThreadsField[] = "threads";

// The members of a reply.
inline constexpr char kOkField[] = "ok";
inline constexpr char kErrorField[] = "error";
inline constexpr char kBoardField[] = "leaderboard";
inline constexpr char kRowCpuField[] = "cpu";
inline constexpr char kRowAverageField[] = "avg_score";
inline constexpr char kRowRunsField[] = "runs";

// Largest request body the server reads; the client's own submissions are far below it.
inline constexpr size_t kMaxBodyBytes = 4096;
// Bounds of the accepted submission fields.
inline constexpr size_t kMaxCpuNameBytes = 128;
inline constexpr int64_t kMaxThreads = 4096;
inline constexpr int64_t kMaxScore = 10'000'000;

// The request target of the board of `type`: "/api.php?type=<type>".
inline std::string board_path(std::string_view type) {
  std::string path = kApiPath;
  path += '?';
  path += kTypeParameter;
  path += '=';
  path += type;
  return path;
}

}  // namespace tarnwick::protocol
