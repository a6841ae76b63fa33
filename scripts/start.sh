#!/usr/bin/env bash
# Sets up the machine, builds Tarnwick and starts it. Until the window exists this runs the
# quick smoke test of the command-line benchmark; pass other `tarnwick-cli` arguments to replace
# it (for example: scripts/start.sh run both).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target tarnwick-cli
if [ $# -eq 0 ]; then set -- run --quick; fi
exec build/bin/tarnwick-cli "$@"
