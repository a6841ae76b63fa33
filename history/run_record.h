// One stored benchmark result, as kept in "history.json".
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tarnwick {

struct RunRecord {
  std::string date;                  // local finish time, "%Y-%m-%dT%H:%M:%S"
  std::string cpu;                   // processor name of the machine that ran it
  std::string type;                  // "single" or "multi"
  std::int32_t score = 0;            // 120000 / seconds, truncated
  double time_seconds = 0.0;         // duration of the run in seconds
  std::int32_t threads = 0;          // worker threads the run used
  std::int32_t resolution_w = 1920;  // image width in pixels
  std::int32_t resolution_h = 1080;  // image height in pixels
  std::int32_t samples = 128;        // samples per pixel

  bool operator==(const RunRecord&) const = default;
};

// A record of the given figures; resolution and samples keep their defaults, the fixed settings
// of every run. A finished run's record comes from record_of_result (history/result_record.h).
inline RunRecord make_run_record(std::string date, std::string cpu, std::string type,
                                 std::int32_t score, double time_seconds, std::int32_t threads) {
  RunRecord record;
  record.date = std::move(date);
  record.cpu = std::move(cpu);
  record.type = std::move(type);
  record.score = score;
  record.time_seconds = time_seconds;
  record.threads = threads;
  return record;
}

}  // namespace tarnwick
