// What tarnwick-cli run prints: the header, each result (as text or one JSON object) and the
// statistics of --repeat.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/benchmark_engine.h"
#include "bench/run_quality.h"
#include "bench/workload.h"
#include "cli/run_options.h"

namespace tarnwick::cli {

// A finished run, as the statistics of --repeat count it.
struct FinishedRun {
  std::string type;
  int32_t score = 0;
  bool clean = false;
};

// The workload's first line, and a warning for a workload that is not comparable.
void print_header(const RunOptions& options);

// One result: score, time, threads and date, the image check and the verdict on the run.
void print_human(const RunResult& result, const std::string& sha256, std::optional<bool> verified,
                 const RunQuality& quality);

// One result as one JSON object on a line, with the workload the run rendered.
void print_json(const RunResult& result, Workload workload, const std::string& sha256,
                std::optional<bool> verified, const RunQuality& quality);

// The statistics of the finished runs of each type, over all of them and over the clean ones.
void print_summary(const RunOptions& options, const std::vector<FinishedRun>& finished,
                   int32_t repetitions_done);

}  // namespace tarnwick::cli
