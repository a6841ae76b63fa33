#!/usr/bin/env bash
# Makes the Wine prefix the Windows build's tests run in, once per build folder:
#   wine-prefix.sh PREFIX CA_DIR ADD_ROOT_CERTIFICATE.exe
# Creates the prefix (Wine's first start is slow: only the first run pays it), a test certificate
# authority with a server certificate for 127.0.0.1 and localhost in CA_DIR, and puts that
# authority into the prefix's root store, so WinINet trusts the loopback test servers the way
# Windows trusts a real leaderboard. Later runs find everything in place and return at once; a
# certificate that is about to expire is made again.
set -euo pipefail
prefix=$1 ca_dir=$2 add_root=$3
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

if [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  echo "wine-prefix: creating $prefix" >&2
  wineboot --init >/dev/null 2>&1
  wineserver -w
  rm -f "$ca_dir/installed"
fi

mkdir -p "$ca_dir"
if [ ! -f "$ca_dir/server.pem" ] || ! openssl x509 -checkend 86400 -noout -in "$ca_dir/server.pem" >/dev/null; then
  rm -f "$ca_dir"/* 
  curve=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30)
  openssl req -x509 "${curve[@]}" -keyout "$ca_dir/ca.key" -out "$ca_dir/ca.pem" \
    -subj "/CN=Tarnwick Wine test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req -x509 "${curve[@]}" -CA "$ca_dir/ca.pem" -CAkey "$ca_dir/ca.key" \
    -keyout "$ca_dir/server.key" -out "$ca_dir/server.pem" -subj "/CN=Tarnwick test server" \
    -addext subjectAltName=IP:127.0.0.1,DNS:localhost \
    -addext basicConstraints=CA:FALSE -addext extendedKeyUsage=serverAuth 2>/dev/null
fi
if [ ! -f "$ca_dir/installed" ]; then
  wine "$add_root" "$ca_dir/ca.pem"
  wineserver -w
  touch "$ca_dir/installed"
fi
