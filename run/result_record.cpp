/*
 * Copies a finished run's values into a history record and a leaderboard submission, keeping no
 * state and leaving the check for a wrong image to the caller.
 */
#include "run/result_record.h"

#include <utility>

namespace tarnwick {

RunRecord record_of_result(const RunResult& result, std::string cpu) {
  const BenchmarkConfig official = official_config(false);
  RunRecord record;
  record.date = result.date;
  record.cpu = std::move(cpu);
  record.type = run_type_name(result.type());
  record.score = result.score;
  record.time_seconds = result.seconds;
  record.threads = result.threads();
  record.resolution_w = official.width;
  record.resolution_h = official.height;
  record.samples = official.samples_per_pixel;
  return record;
}

Submission submission_of_result(const RunResult& result, std::string cpu) {
  // The values are positional, so their order must follow Submission's own.
  return Submission{std::move(cpu), result.type(), result.score, result.threads()};
}

}  // namespace tarnwick
