#!/usr/bin/env bash
# Times the command-line benchmark end to end: each workload several times, single and multi,
# printing the engine's seconds and score and the program's wall time per run.
#   scripts/bench-cli.sh [repetitions] [tarnwick-cli run options...]
# Default: 3 repetitions of the quick workload. Builds tarnwick-cli first if needed.
set -euo pipefail
cd "$(dirname "$0")/.."

reps=${1:-3}
shift || true
[ $# -gt 0 ] || set -- --quick

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tarnwick-cli >/dev/null
cli=build/bin/tarnwick-cli

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

field() { sed -E "s/.*\"$1\":(\"[^\"]*\"|[^,}]*).*/\1/" <<<"$2" | tr -d '"'; }

for mode in single multi; do
  for ((i = 1; i <= reps; i++)); do
    start=$(date +%s.%N)
    line=$("$cli" run "$mode" --json "$@" 2>"$errors") || { cat "$errors" >&2; exit 1; }
    end=$(date +%s.%N)
    printf '%-6s run %d: engine %8.3f s  score %7s  threads %2s  verified %-5s  wall %8.3f s\n' \
      "$mode" "$i" "$(field seconds "$line")" "$(field score "$line")" \
      "$(field threads "$line")" "$(field verified "$line")" "$(awk "BEGIN { print $end - $start }")"
  done
done
