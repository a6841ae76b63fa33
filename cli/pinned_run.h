// One run of the engine with its workers placed on chosen logical processors, waited for while
// watching Ctrl-C: what `tarnwick-cli cores` and the sustained mode of `run` repeat.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "run/benchmark_run.h"
#include "sys/cpu_topology.h"

namespace tarnwick::cli {

struct PlacedRun {
  FinishedRun run;        // judged, its image checked
  std::string pin_error;  // why a worker could not be pinned; empty when all were (or none asked)
};

// Runs `request` with worker i pinned to placement[i] (empty: the system places them), holding
// what `environment` asks, and waits for it. nullopt when Ctrl-C cancelled it
// (interrupt_requested()).
std::optional<PlacedRun> run_placed(BenchmarkEngine& engine, const RunRequest& request,
                                    const RunEnvironment& environment,
                                    std::span<const LogicalProcessor> placement);

// The date and time now, "2026-12-17 14:05", for captions.
std::string local_time_text();

}  // namespace tarnwick::cli
