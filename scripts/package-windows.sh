#!/usr/bin/env bash
# Builds the Windows package from a clean clone, for the leaderboard server its programs use:
#   scripts/package-windows.sh --leaderboard-host HOST [--local-test-package [--leaderboard-port PORT]]
# (the options in scripts/package-settings.sh). Installs what the build needs (scripts/setup.sh),
# cross-builds the programs in build-win-package/ (apart from the test build in build-win/) and
# packs build-win-package/package/tarnwick-<version>-windows-x64.zip and the installer
# build-win-package/package/tarnwick-<version>-setup.exe.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-settings.sh"
read_package_settings "$@"
cd "$here/.."

bash scripts/setup.sh
cmake -S . -B build-win-package -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  "${package_settings[@]}" >/dev/null
cmake --build build-win-package -j"$(nproc)" --target windows-package
ls -l build-win-package/package/*.zip build-win-package/package/*.exe
