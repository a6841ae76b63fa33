#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tarnwick needs.
# Safe to run again: packages already present are left alone. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake git pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev openssl libstb-dev
  clang libclang-rt-14-dev clang-format
  pci.ids
  libglfw3-dev libimgui-dev libgl-dev libfontconfig-dev fonts-dejavu-core
  xvfb xdotool imagemagick x11-utils libgl1-mesa-dri
  tesseract-ocr tesseract-ocr-eng
  libsqlite3-dev sqlite3 libcpp-httplib-dev wrk libboost-dev
  libpq-dev postgresql
  chromium
  g++-mingw-w64-x86-64-posix wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
