#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tarnwick needs.
# Safe to run again: packages already present are left alone. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake git pkg-config ninja-build lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev openssl libstb-dev
  clang libclang-rt-14-dev clang-format
  pci.ids
  libglfw3-dev libimgui-dev libgl-dev libfontconfig-dev fonts-dejavu-core
  xvfb xdotool imagemagick x11-utils libgl1-mesa-dri
  tesseract-ocr tesseract-ocr-eng
  libsystemd-dev dbus-daemon
  libsqlite3-dev sqlite3 libcpp-httplib-dev wrk libboost-dev
  libpq-dev postgresql libicu-dev
  chromium libxml2-utils
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev nsis
  valgrind
  lintian appstream desktop-file-utils systemd curl
  python3 iproute2 util-linux
)

# The Windows build compiles Dear ImGui from Debian's source package (apt-get source), which
# needs a deb-src entry.
sources_entry=/etc/apt/sources.list.d/tarnwick-bookworm-src.sources
need_sources=0
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_sources=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ $need_sources -eq 0 ]; then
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

export DEBIAN_FRONTEND=noninteractive
if [ $need_sources -eq 1 ]; then
  echo "setup: adding Debian bookworm source packages ($sources_entry)" >&2
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${as_root[@]}" tee "$sources_entry" >/dev/null
fi
"${as_root[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
