#!/usr/bin/env bash
# Sets up the machine, builds Tarnwick and runs the whole test suite:
#   0. the formatting of every tracked C++ file (scripts/check-format.sh);
#   1. the release build's tests (every area, the command-line program included);
#   2. the engine and leaderboard tests under ThreadSanitizer;
#   3. the renderer, engine, history, leaderboard, command-line and leaderboard-server tests under
#      AddressSanitizer and UndefinedBehaviorSanitizer, built with clang: the quick run there also
#      shows that a second compiler renders the very same image. The libFuzzer targets run for a
#      bounded time;
#   4. the Windows build (mingw-w64, static) and its tests under Wine, in one Wine prefix kept in
#      build-win/, against the Linux build's loopback test servers and tarnwick-cli.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

# Every test sets its own time-out; --timeout 900 is only the backstop for one that does not.
step() { printf '\n==== %s\n' "$*"; }

step "formatting"
bash scripts/check-format.sh

step "release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --timeout 900 -j"$jobs"

step "ThreadSanitizer: engine and leaderboard"
cmake -S . -B build-tsan -DTARNWICK_SANITIZE=thread -DTARNWICK_TEST_AREAS="bench;net" -DTARNWICK_GUI=OFF \
  -DTARNWICK_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure --timeout 900 -j"$jobs"

step "AddressSanitizer + UndefinedBehaviorSanitizer (clang) and fuzzers"
CXX=clang++ cmake -S . -B build-asan -DTARNWICK_SANITIZE=address -DTARNWICK_FUZZ=ON \
  -DTARNWICK_TEST_AREAS="common;render;bench;history;net;cli;server" -DTARNWICK_BENCHMARKS=OFF -DTARNWICK_GUI=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --test-dir build-asan --output-on-failure --timeout 900 -j"$jobs"

step "Windows build (mingw-w64) and its tests under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTARNWICK_NATIVE_BUILD_DIR="$PWD/build"
cmake --build build-win -j"$jobs"
ctest --test-dir build-win --output-on-failure --timeout 900 -j"$jobs"
