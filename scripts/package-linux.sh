#!/usr/bin/env bash
# Builds the two Debian packages from a clean clone, for the leaderboard at HOST (port 443):
#   scripts/package-linux.sh --leaderboard-host HOST [--ca-file FILE] [--local-test]
# installs what the build needs (scripts/setup.sh), builds the programs in build-deb/ and leaves
# build-deb/packages/tarnwick_<version>_<arch>.deb (the window and tarnwick-cli) and
# build-deb/packages/tarnwick-leaderboard_<version>_<arch>.deb (the server as a systemd service).
# The programs trust the system's certificate authorities, or only those in FILE (--ca-file).
# A loopback host (localhost, 127.x.x.x, ::1) is refused: nobody who installs the package runs
# the leaderboard on their own machine. --local-test allows it, for a package that tests a
# server on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/package-linux.sh --leaderboard-host HOST [--ca-file FILE] [--local-test]" >&2
  exit 2
}

host= ca_file= local_test=false
while [ $# -gt 0 ]; do
  case "$1" in
    --leaderboard-host) [ $# -ge 2 ] || usage; host=$2; shift 2 ;;
    --ca-file) [ $# -ge 2 ] || usage; ca_file=$(realpath "$2"); shift 2 ;;
    --local-test) local_test=true; shift ;;
    -h | --help) usage ;;
    *) echo "package-linux: unknown option $1" >&2; usage ;;
  esac
done
if [ -z "$host" ]; then
  echo "package-linux: --leaderboard-host is required: the host name of the leaderboard the programs submit to" >&2
  exit 2
fi
lower=${host,,}
case "$lower" in
  localhost | localhost. | *.localhost | 127.* | ::1 | 0.0.0.0)
    if ! $local_test; then
      echo "package-linux: $host is this machine, where no user of the package runs a leaderboard; give the public host name (or --local-test for a package that tests a local server)" >&2
      exit 2
    fi
    ;;
esac
if [ -n "$ca_file" ] && [ ! -s "$ca_file" ]; then
  echo "package-linux: --ca-file $ca_file is missing or empty" >&2
  exit 2
fi

bash scripts/setup.sh
# Debian's linker hardening (read-only relocations, bound at start). The compiler's hardening
# flags are left out: they would change the benchmark's code, and a packaged build must score
# as every other build does.
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DTARNWICK_LEADERBOARD_HOST="$host" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
  -DTARNWICK_LEADERBOARD_CA_FILE="$ca_file" -DTARNWICK_TEST_AREAS= -DTARNWICK_BENCHMARKS=OFF \
  -DTARNWICK_GUI=ON >/dev/null
rm -rf build-deb/packages
cmake --build build-deb -j"$(nproc)" --target linux-packages
ls -l build-deb/packages/*.deb
