#!/usr/bin/env bash
# What the Windows window costs, measured under Wine on Xvfb like scripts/window-cost.sh does on
# Linux: the idle window's share of one core, and the quick workload multi-core in the window
# (with and without frame pacing) against tarnwick-cli.exe, in interleaved rounds.
# Usage: scripts/window-cost-windows.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target wine-window-cost x-close-window
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTARNWICK_NATIVE_BUILD_DIR="$PWD/build" >/dev/null
cmake --build build-win -j"$(nproc)" --target tarnwick-tiny tarnwick-cli add-root-certificate
ctest --test-dir build-win -R '^wine_prefix$' >/dev/null
exec build/bin/wine-window-cost build-win/bin/tarnwick-tiny.exe build-win/bin/tarnwick-cli.exe \
  build-win/wine-prefix "${1:-3}"
