#!/usr/bin/env bash
# What the window costs under Xvfb with the software rasteriser: the idle window's share of one
# core, drawing every refresh or resting between events; the window thread's share of one core
# during a multi-core run, with and without frame pacing, and the window's score against
# tarnwick-cli on the same quick workload; with "full", the window's threads (window thread and
# rasteriser together) during single-core and multi-core runs of the full-size image with few
# samples, and the window's single-core score against tarnwick-cli on that workload; an earlier
# build of the test window (a copy of build/bin/tarnwick-tiny) given last is measured in the same
# rounds. Usage: scripts/window-cost.sh [ROUNDS] [idle|run|both|full [BEFORE-TINY-PROGRAM]]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target window-cost tarnwick-tiny tarnwick-cli x-close-window
exec build/bin/window-cost build/bin/tarnwick-tiny build/bin/tarnwick-cli "${1:-5}" "${2:-both}" ${3:+"$3"}
