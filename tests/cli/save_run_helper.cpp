// Stores one official result exactly as `tarnwick-cli run --save` does after its run, without
// the hour of rendering: the tests copy it beside tarnwick-cli to see where a save lands.
//   tarnwick-save-run SCORE
#include <cstdio>
#include <cstdlib>

#include "cli/run_recording.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tarnwick-save-run SCORE\n", stderr);
    return 2;
  }
  tarnwick::cli::RunOptions options;
  options.save = true;
  tarnwick::cli::RunRecorder recorder(options);
  tarnwick::FinishedRun run;
  run.result.score = std::atoi(argv[1]);
  run.result.seconds = 120000.0 / run.result.score;
  run.result.date = "2026-12-17T06:00:00";
  run.result.config = tarnwick::official_config(false);
  return recorder.record(run) ? 0 : 1;
}
