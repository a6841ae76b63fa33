#!/usr/bin/env bash
# Sets up the machine, builds Tarnwick and starts it with a leaderboard server of its own on
# https://localhost (127.0.0.1:443), which stops again when the benchmark ends. Builds configured
# for another leaderboard host (see the README) skip the local server.
# It opens the benchmark window; in a build without the window (-DTARNWICK_GUI=OFF) it runs
# `tarnwick-cli` with the given arguments instead (by default the quick smoke test).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

host=$(sed -n 's/^TARNWICK_LEADERBOARD_HOST:STRING=//p' build/CMakeCache.txt 2>/dev/null || true)
local_server=false
config=()
if [ -z "$host" ] || [ "$host" = localhost ]; then
  local_server=true
  bash scripts/local-leaderboard.sh ca
  config=(-DTARNWICK_LEADERBOARD_HOST=localhost
    "-DTARNWICK_LEADERBOARD_CA_FILE=$PWD/build/leaderboard/ca.pem")
fi
# The generator scripts/test.sh gives the build folder they share, when this one creates it.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${config[@]}"

# Whether this build has the window is its own TARNWICK_GUI setting, whatever the generator.
targets=(tarnwick-cli tarnwick-leaderboard)
window=false
gui=$(sed -n 's/^TARNWICK_GUI:[A-Z]*=//p' build/CMakeCache.txt)
case "${gui^^}" in
  ON | TRUE | YES | Y | [1-9]*)
    window=true
    targets+=(tarnwick)
    ;;
esac
cmake --build build -j"$(nproc)" --target "${targets[@]}"

if $local_server; then
  status=0
  bash scripts/local-leaderboard.sh start || status=$?
  if [ $status -eq 0 ]; then
    trap 'bash scripts/local-leaderboard.sh stop' EXIT
  elif [ $status -ne 3 ]; then
    echo "start: the benchmark runs without the local leaderboard; results still go to the history." >&2
  fi
fi

if $window; then
  build/bin/tarnwick
else
  if [ $# -eq 0 ]; then set -- run --quick; fi
  build/bin/tarnwick-cli "$@"
fi
