#!/usr/bin/env bash
# Recomputes the SHA-256 of the quick and the official image, as stored in bench/image_check.cpp.
# The official image takes 10-15 minutes on a 2-core machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tarnwick-cli >/dev/null
for workload in --quick ""; do
  # shellcheck disable=SC2086
  build/bin/tarnwick-cli run multi --json $workload |
    sed -E 's/.*"workload":"([a-z]+)".*"image_sha256":"([0-9a-f]+)".*/\1 \2/'
done
