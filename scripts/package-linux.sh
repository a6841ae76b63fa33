#!/usr/bin/env bash
# Builds the two Debian packages from a clean clone, for the leaderboard at HOST (port 443):
#   scripts/package-linux.sh --leaderboard-host HOST [--ca-file FILE]
#                            [--local-test-package [--leaderboard-port PORT]]
# (the options in scripts/package-settings.sh, shared with scripts/package-windows.sh). It
# installs what the build needs (scripts/setup.sh), builds the programs in build-deb/ and leaves
# build-deb/packages/tarnwick_<version>_<arch>.deb (the window and tarnwick-cli) and
# build-deb/packages/tarnwick-leaderboard_<version>_<arch>.deb (the server as a systemd service).
# The programs trust the system's certificate authorities, or only those in FILE (--ca-file).
# A loopback host (localhost, 127.x.x.x) is refused: nobody who installs the package runs the
# leaderboard on their own machine. --local-test-package allows it, for a package that tests a
# server on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-settings.sh"
package_ca_file_allowed=true
read_package_settings "$@"
cd "$here/.."

bash scripts/setup.sh
# Debian's linker hardening (read-only relocations, bound at start). The compiler's hardening
# flags are left out: they would change the benchmark's code, and a packaged build must score
# as every other build does.
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release "${package_settings[@]}" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
  -DTARNWICK_TEST_AREAS= -DTARNWICK_BENCHMARKS=OFF \
  -DTARNWICK_GUI=ON >/dev/null
rm -rf build-deb/packages
cmake --build build-deb -j"$(nproc)" --target linux-packages
ls -l build-deb/packages/*.deb
