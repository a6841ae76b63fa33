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
  tarnwick::RunResult result;
  result.type = "single";
  result.score = std::atoi(argv[1]);
  result.seconds = 120000.0 / result.score;
  result.threads = 1;
  result.date = "2026-12-17T06:00:00";
  result.config = tarnwick::official_config(false);
  return recorder.record(result) ? 0 : 1;
}
