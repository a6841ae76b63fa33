#!/usr/bin/env bash
# Samples per second of the Windows build under Wine against the native Linux build, the two
# interleaved so that a busy machine disturbs both alike:
#   scripts/bench-windows.sh [rounds] [single|multi] [tarnwick-cli run options...]
# Default: 3 rounds, single, the quick workload (480 x 270, 16 samples per pixel). Uses
# build/bin/tarnwick-cli and build-win/bin/tarnwick-cli.exe (see the README) and the Wine prefix
# of build-win. The engine's own seconds are used, so Wine's start-up is not counted.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-3}
mode=${2:-single}
shift 2 || shift $# || true
[ $# -gt 0 ] || set -- --quick

linux=build/bin/tarnwick-cli
windows=build-win/bin/tarnwick-cli.exe
for program in "$linux" "$windows"; do
  [ -x "$program" ] || [ -f "$program" ] || { echo "bench-windows: $program is missing" >&2; exit 1; }
done
export WINEPREFIX=${WINEPREFIX:-$PWD/build-win/wine-prefix}

field() { tr -d '\r' <<<"$2" | sed -E "s/.*\"$1\":(\"[^\"]*\"|[^,}]*).*/\1/" | tr -d '"'; }
samples_per_second() {  # one JSON line
  awk -v w="$(field width "$1")" -v h="$(field height "$1")" -v s="$(field samples "$1")" \
    -v t="$(field seconds "$1")" 'BEGIN { printf "%.0f", w * h * s / t }'
}

declare -A total=([linux]=0 [windows]=0)
for ((round = 1; round <= rounds; round++)); do
  for build in linux windows; do
    if [ "$build" = linux ]; then
      line=$("$linux" run "$mode" --json "$@" 2>/dev/null)
    else
      line=$(scripts/wine-run.sh "$windows" run "$mode" --json "$@" 2>/dev/null)
    fi
    rate=$(samples_per_second "$line")
    total[$build]=$((total[$build] + rate))
    printf 'round %d %-7s %8.3f s  %10s samples/s  image %.12s\n' "$round" "$build" \
      "$(field seconds "$line")" "$rate" "$(field image_sha256 "$line")"
  done
done
awk -v l="${total[linux]}" -v w="${total[windows]}" -v n="$rounds" 'BEGIN {
  printf "mean: Linux %.0f samples/s, Windows under Wine %.0f samples/s (%+.1f %%)\n",
         l / n, w / n, (w - l) / l * 100 }'
