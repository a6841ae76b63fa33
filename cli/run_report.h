// What tarnwick-cli run prints: the header, each result (as text or one JSON object) and the
// statistics of --repeat.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "run/benchmark_run.h"

namespace tarnwick::cli {

// A finished run, as the statistics of --repeat count it.
struct CountedRun {
  RunType type = RunType::single;
  int32_t score = 0;
  bool clean = false;
};

// The workload's first line, and a warning for a workload that is not comparable.
void print_header(const RunOptions& options);

// One result: score, time, threads and date, the image check and the verdict on the run.
void print_human(const FinishedRun& run);

// One result as one JSON object on a line, with the workload the run rendered.
void print_json(const FinishedRun& run);

// The lines of a run whose image is not the known one, on stderr: what was rendered, what was
// expected, what it means, and `consequence`.
void report_image_mismatch(const FinishedRun& run, const char* consequence);

// The statistics of the finished runs of each type, over all of them and over the clean ones.
void print_summary(const RunOptions& options, const std::vector<CountedRun>& finished,
                   int32_t repetitions_done);

}  // namespace tarnwick::cli
