#!/usr/bin/env bash
# Instructions per sample of a fixed reduced workload (160 x 90 pixels, 4 samples per pixel,
# 50 bounces, one thread), counted by callgrind inside render_tile only, so start-up, the scene
# build and the run's bookkeeping are left out. The count does not depend on the machine's load or
# clock: a change that moves it moves the score. The README records the current figure.
#   scripts/bench-instructions.sh [PROGRAM...]
# Default: build/bin/tarnwick-cli. Give several programs (an older build's tarnwick-cli, say) to
# compare them; each must render the same image.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -gt 0 ] || set -- build/bin/tarnwick-cli
command -v valgrind >/dev/null || { echo "bench-instructions: valgrind is missing (scripts/setup.sh)" >&2; exit 1; }
width=160 height=90 samples=4
samples_total=$((width * height * samples))

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
first_image=""
for program in "$@"; do
  [ -x "$program" ] || { echo "bench-instructions: $program is missing" >&2; exit 1; }
  path=$(realpath "$program")
  line=$(cd "$scratch" && valgrind --tool=callgrind --callgrind-out-file=callgrind.out \
    --toggle-collect='tarnwick::render_tile(*' "$path" run single --json \
    --size "${width}x$height" --samples "$samples" --depth 50 2>callgrind.log) ||
    { cat "$scratch/callgrind.log" >&2; exit 1; }
  image=$(sed -E 's/.*"image_sha256":"([0-9a-f]+)".*/\1/' <<<"$line")
  [ -n "$first_image" ] || first_image=$image
  [ "$image" = "$first_image" ] || { echo "bench-instructions: $program rendered another image" >&2; exit 1; }
  instructions=$(sed -nE 's/^summary: ([0-9]+)$/\1/p' "$scratch/callgrind.out")
  [ -n "$instructions" ] && [ "$instructions" -gt 0 ] ||
    { echo "bench-instructions: callgrind counted nothing in render_tile for $program" >&2; exit 1; }
  awk -v p="$program" -v i="$instructions" -v n="$samples_total" -v img="$image" 'BEGIN {
    printf "%s: %.0f instructions per sample (%.0f instructions, %d samples, image %.12s)\n",
           p, i / n, i, n, img }'
done
