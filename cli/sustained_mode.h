// tarnwick-cli run --duration: back-to-back runs of one type for a given time, to show whether
// the machine holds its speed. Nothing is saved or submitted.
#pragma once

#include "cli/run_options.h"

namespace tarnwick::cli {

// Runs options.runs.front() again and again until options.duration_seconds have passed; Ctrl-C
// ends the series and prints what was measured so far (exit 130).
int run_sustained(const RunOptions& options);

}  // namespace tarnwick::cli
