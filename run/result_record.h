// The one rule by which a finished run becomes what is stored and what is submitted, for the
// window and tarnwick-cli alike.
#pragma once

#include <string>

#include "bench/run_result.h"
#include "history/run_record.h"
#include "net/leaderboard_client.h"

namespace tarnwick {

// The record of `result` run on the processor `cpu`: the run's date, type, score, time and
// thread count; the resolution and samples of the official workload, whatever the run rendered.
RunRecord record_of_result(const RunResult& result, std::string cpu);

// The submission of `result` run on the processor `cpu`.
Submission submission_of_result(const RunResult& result, std::string cpu);

}  // namespace tarnwick
