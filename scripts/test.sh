#!/usr/bin/env bash
# Sets up the machine, builds Tarnwick and runs the whole test suite:
#   0. the formatting of every tracked C++ file (scripts/check-format.sh);
#   1. the release build's tests (every area, the command-line program included);
#   2. the engine, history, leaderboard and run tests under ThreadSanitizer;
#   3. the renderer, engine, history, leaderboard, run, command-line and leaderboard-server tests
#      under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang: the quick run there
#      also shows that a second compiler renders the very same image. Clang's thread-safety
#      analysis checks every lock there (-Wthread-safety), the window's ui/ and app/ included,
#      which that step compiles without their tests. The libFuzzer targets run for a bounded
#      time;
#   4. the Windows build (mingw-w64, static) and its tests under Wine, in one Wine prefix kept in
#      build-win/, against the Linux build's loopback test servers and tarnwick-cli.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# The leaderboard's network-namespace tests fail here where no namespace can be made, rather
# than skip (tests/server/netns/in_network_namespace.sh).
export TARNWICK_REQUIRE_NETNS=1
# New build folders are Ninja's (scripts/setup.sh installs it): it starts a program's compiles
# while the libraries it links are still building, which keeps both cores of a small machine
# busy. A folder configured before keeps its generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# Every test sets its own time-out; --timeout 900 is only the backstop for one that does not.
# Each step's time is printed at the end (also when a step fails), with the slowest tests of the
# release and Windows steps, so it shows where the suite's time goes.
step_name=""
step_start=$SECONDS
step_times=()
end_step() {
  if [ -n "$step_name" ]; then
    step_times+=("$(printf '%6d s  %s' $((SECONDS - step_start)) "$step_name")")
  fi
}
step() {
  end_step
  step_name="$*"
  step_start=$SECONDS
  printf '\n==== %s\n' "$*"
}
# slowest LOG TITLE: the ten slowest tests of a ctest log.
slowest() {
  printf '\n==== ten slowest tests: %s\n' "$2"
  # awk reads the whole sorted list: a reader that quits early (head) would kill sort with SIGPIPE,
  # which pipefail turns into a failed run.
  sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec.*$/\2 \1/p' "$1" | sort -rn |
    awk 'NR <= 10 { printf "%9.2f s  %s\n", $1, $2 }'
}
# The report only prints: nothing in it may change the run's exit status.
report_times() {
  set +e
  end_step
  step_name=""
  printf '\n==== step times (whole run %d s)\n' "$SECONDS"
  printf '%s\n' "${step_times[@]}"
  [ -f build/ctest.log ] && slowest build/ctest.log "release"
  [ -f build-win/ctest.log ] && slowest build-win/ctest.log "Windows under Wine"
  # Every step's count in one closing line: ctest's "N tests failed out of M" of each log.
  local failed=0 total=0 f m
  for log in "${ctest_logs[@]}"; do
    [ -f "$log" ] || continue
    read -r f m < <(sed -nE 's/^.* ([0-9]+) tests? failed out of ([0-9]+).*$/\1 \2/p' "$log" | tail -n 1) || continue
    failed=$((failed + f))
    total=$((total + m))
  done
  printf '\ntests: %d passed, %d failed\n' $((total - failed)) "$failed"
  return 0
}
trap report_times EXIT
ctest_logs=(build/ctest.log build-tsan/ctest.log build-asan/ctest.log build-win/ctest.log)
rm -f "${ctest_logs[@]}"

step "set-up (Debian packages)"
bash scripts/setup.sh

step "formatting"
bash scripts/check-format.sh

step "release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --timeout 900 -j"$jobs" 2>&1 | tee build/ctest.log

step "ThreadSanitizer: engine, history, leaderboard client, run and server"
cmake -S . -B build-tsan -DTARNWICK_SANITIZE=thread -DTARNWICK_TEST_AREAS="bench;history;net;run;server" -DTARNWICK_GUI=OFF \
  -DTARNWICK_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure --timeout 900 -j"$jobs" 2>&1 | tee build-tsan/ctest.log

step "AddressSanitizer + UndefinedBehaviorSanitizer (clang), thread-safety analysis and fuzzers"
CXX=clang++ cmake -S . -B build-asan -DTARNWICK_SANITIZE=address -DTARNWICK_FUZZ=ON \
  -DTARNWICK_TEST_AREAS="common;render;bench;history;net;run;cli;server" -DTARNWICK_BENCHMARKS=OFF -DTARNWICK_GUI=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --test-dir build-asan --output-on-failure --timeout 900 -j"$jobs" 2>&1 | tee build-asan/ctest.log

step "Windows build (mingw-w64) and its tests under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTARNWICK_NATIVE_BUILD_DIR="$PWD/build"
cmake --build build-win -j"$jobs"
ctest --test-dir build-win --output-on-failure --timeout 900 -j"$jobs" 2>&1 | tee build-win/ctest.log
