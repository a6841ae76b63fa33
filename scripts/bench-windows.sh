#!/usr/bin/env bash
# The Windows build under Wine against the native Linux build on the same workload, one thread and
# every logical processor, the two builds interleaved so that a busy machine disturbs both alike:
#   scripts/bench-windows.sh [-r ROUNDS] [-c] [-p CPU] [-l PROGRAM] [-w PROGRAM] [run options...]
# -r  rounds (default 5); each round runs both builds once single and once multi.
# -p  run the single-thread runs of both builds on processor CPU only (taskset), which keeps a
#     virtual machine's moves between processors out of them; the all-threads runs stay free.
# -c  compare the CPU time of the run's threads ("cpu_seconds") instead of the timed interval:
#     steadier on a machine that other programs keep busy, since time spent waiting for a
#     processor is not counted (their share of the caches still is).
# -l  the Linux program (default build/bin/tarnwick-cli).
# -w  the program compared with it (default build-win/bin/tarnwick-cli.exe). A .exe runs under
#     Wine in build-win's prefix; any other program runs natively, so
#     `-w OLD_TREE/build/bin/tarnwick-cli` compares the Linux build with an older one.
# Default workload: 480 x 270, 6 samples per pixel, 50 bounces. Each run's time is the engine's
# own timed interval (tarnwick-cli's "seconds"), so Wine's start-up is not counted. Prints every
# run, then per type the median seconds of each program with their spread and the median of the
# rounds' speed ratios (the compared program's speed over the Linux program's: seconds of the
# Linux run divided by seconds of the other run of the same round). Both builds must render the
# same image: a round whose hashes differ stops the script.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
measure=seconds
pin=
linux=build/bin/tarnwick-cli
other=build-win/bin/tarnwick-cli.exe
while [ $# -gt 0 ]; do
  case $1 in
    -c) measure=cpu_seconds; shift; continue ;;
    -r) rounds=$2 ;;
    -p) pin=$2 ;;
    -l) linux=$2 ;;
    -w) other=$2 ;;
    *) break ;;
  esac
  shift 2 || { echo "bench-windows: $1 needs a value" >&2; exit 2; }
done
[ $# -gt 0 ] || set -- --size 480x270 --samples 6 --depth 50
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "bench-windows: -r needs a positive count" >&2; exit 2; }
[[ -z $pin || $pin =~ ^[0-9]+$ ]] || { echo "bench-windows: -p needs a processor number" >&2; exit 2; }
for program in "$linux" "$other"; do
  [ -f "$program" ] || { echo "bench-windows: $program is missing" >&2; exit 1; }
done
export WINEPREFIX=${WINEPREFIX:-$PWD/build-win/wine-prefix}
case $other in
  *.exe) other_name=windows ;;
  *) other_name=other ;;
esac

field() { sed -E "s/.*[{,]\"$1\":(\"[^\"]*\"|[^,}]*).*/\1/" <<<"$2" | tr -d '"'; }
run() {  # run PROGRAM TYPE ARGS... -> one JSON line
  local program=$1 on=()
  shift
  [ -n "$pin" ] && [ "$1" = single ] && on=(taskset -c "$pin")
  case $program in
    *.exe) "${on[@]}" scripts/wine-run.sh "$program" run "$@" --json 2>/dev/null | tr -d '\r' ;;
    *) "${on[@]}" "$program" run "$@" --json 2>/dev/null ;;
  esac
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "linux: $linux   $other_name: $other   workload: $*   measured: $measure${pin:+   single on CPU $pin}"
for ((round = 1; round <= rounds; round++)); do
  for type in single multi; do
    declare -A seconds=() image=()
    # Alternate which build goes first, so neither always runs right after the other.
    if ((round % 2)); then order="linux $other_name"; else order="$other_name linux"; fi
    for build in $order; do
      program=$linux
      [ "$build" = linux ] || program=$other
      line=$(run "$program" "$type" "$@") || { echo "bench-windows: $program failed" >&2; exit 1; }
      seconds[$build]=$(field "$measure" "$line")
      image[$build]=$(field image_sha256 "$line")
      printf 'round %d %-6s %-7s %8.3f s  threads %s  image %.12s\n' "$round" "$type" "$build" \
        "${seconds[$build]}" "$(field threads "$line")" "${image[$build]}"
    done
    if [ "${image[linux]}" != "${image[$other_name]}" ]; then
      echo "bench-windows: the two programs rendered different images" >&2
      exit 1
    fi
    echo "$type ${seconds[linux]} ${seconds[$other_name]}" >>"$results"
  done
done

# Median of a column of numbers on stdin.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for type in single multi; do
  rows=$(grep "^$type " "$results")
  linux_median=$(awk '{ print $2 }' <<<"$rows" | median)
  other_median=$(awk '{ print $3 }' <<<"$rows" | median)
  ratio=$(awk '{ print $2 / $3 }' <<<"$rows" | median)
  ratios=$(awk '{ printf "%.3f ", $2 / $3 }' <<<"$rows")
  spread() { awk -v c="$1" 'NR == 1 || $c < lo { lo = $c } NR == 1 || $c > hi { hi = $c }
                           END { printf "%.3f-%.3f", lo, hi }' <<<"$rows"; }
  printf '%-6s linux %.3f s (%s)  %s %.3f s (%s)  median ratio %s/linux %.3f  (rounds: %s)\n' \
    "$type" "$linux_median" "$(spread 2)" "$other_name" "$other_median" "$(spread 3)" \
    "$other_name" "$ratio" "$ratios"
done
