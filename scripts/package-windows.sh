#!/usr/bin/env bash
# Builds the Windows package from a clean clone: installs what the build needs (scripts/setup.sh),
# cross-builds the programs and packs build-win/package/tarnwick-<version>-windows-x64.zip and the
# installer build-win/package/tarnwick-<version>-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build build-win -j"$(nproc)" --target windows-package
ls -l build-win/package/*.zip build-win/package/*.exe
