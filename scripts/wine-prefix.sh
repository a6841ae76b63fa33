#!/usr/bin/env bash
# Makes the Wine prefix the Windows build's tests run in, once per build folder:
#   wine-prefix.sh PREFIX CA_DIR ADD_ROOT_CERTIFICATE.exe
# Creates the prefix (Wine's first start is slow: only the first run pays it), a test certificate
# authority with a server certificate for 127.0.0.1 and localhost in CA_DIR (and, for the
# refusal tests, one from an unrelated authority and one for another host name), and puts that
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

# RSA: Wine's certificate chain check cannot verify ECDSA signatures.
mkdir -p "$ca_dir"
if [ ! -f "$ca_dir/wrong-host.pem" ] ||
   ! openssl x509 -checkend 86400 -noout -in "$ca_dir/server.pem" >/dev/null 2>&1; then
  rm -f "$ca_dir"/*
  key=(-newkey rsa:2048 -nodes -days 30)
  make_ca() {  # name, common name
    openssl req -x509 "${key[@]}" -keyout "$ca_dir/$1.key" -out "$ca_dir/$1.pem" -subj "/CN=$2" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  }
  make_leaf() {  # name, issuer, subject alternative names
    openssl req -x509 "${key[@]}" -CA "$ca_dir/$2.pem" -CAkey "$ca_dir/$2.key" \
      -keyout "$ca_dir/$1.key" -out "$ca_dir/$1.pem" -subj "/CN=Tarnwick test server" \
      -addext subjectAltName="$3" -addext basicConstraints=CA:FALSE \
      -addext extendedKeyUsage=serverAuth 2>/dev/null
  }
  make_ca ca "Tarnwick Wine test CA"
  make_ca foreign-ca "Unrelated test CA"
  make_leaf server ca IP:127.0.0.1,DNS:localhost
  make_leaf foreign foreign-ca IP:127.0.0.1,DNS:localhost
  make_leaf wrong-host ca DNS:other.example
fi
if [ ! -f "$ca_dir/installed" ]; then
  wine "$add_root" "$ca_dir/ca.pem"
  wineserver -w
  touch "$ca_dir/installed"
fi
