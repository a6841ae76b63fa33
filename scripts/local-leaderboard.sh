#!/usr/bin/env bash
# A leaderboard server on this machine, for the benchmark's default host "localhost":
#   scripts/local-leaderboard.sh ca      creates the local CA and the server's certificate once
#   scripts/local-leaderboard.sh start   starts the server on 127.0.0.1:443 in the background
#                                        (exit 3: it was already running)
#   scripts/local-leaderboard.sh stop    stops the server started here
# Everything lives in build/leaderboard/ (never committed): ca.pem is the CA that the programs
# are built to trust, server.pem/server.key the certificate for localhost and 127.0.0.1,
# data/leaderboard.db the results, server.log the server's log, server.pid its process.
# TARNWICK_LEADERBOARD_PORT overrides the port (the programs built by start.sh use 443).
# Started by root, the server binds the port and reads its key as root, then runs as an
# unprivileged account (--user): TARNWICK_LEADERBOARD_USER, else the user sudo was called by,
# else the owner of this checkout, else "nobody"; data/ and the log belong to that account.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/leaderboard
server=build/bin/tarnwick-leaderboard
port=${TARNWICK_LEADERBOARD_PORT:-443}
pid_file=$dir/server.pid

say() { echo "local leaderboard: $*" >&2; }

make_ca() {
  mkdir -p "$dir"
  chmod 700 "$dir"
  if [ ! -s "$dir/ca.pem" ] || [ ! -s "$dir/ca.key" ]; then
    # The CA may only vouch for this machine's loopback names, so its key can do no harm
    # elsewhere; it is trusted by the Tarnwick programs built here and by nothing else.
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
      -keyout "$dir/ca.key" -out "$dir/ca.pem" \
      -subj "/CN=Tarnwick local leaderboard CA ($(hostname))" \
      -addext basicConstraints=critical,CA:TRUE,pathlen:0 \
      -addext keyUsage=critical,keyCertSign,cRLSign \
      -addext "nameConstraints=critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0" \
      2>/dev/null
    rm -f "$dir/server.pem" "$dir/server.key"
    say "created the local CA $dir/ca.pem"
  fi
  # A fresh server certificate when there is none or it ends within a month.
  if [ ! -s "$dir/server.pem" ] || ! openssl x509 -in "$dir/server.pem" -noout \
    -checkend $((30 * 86400)) >/dev/null 2>&1; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 825 \
      -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
      -keyout "$dir/server.key" -out "$dir/server.pem" \
      -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
      -addext basicConstraints=CA:FALSE -addext extendedKeyUsage=serverAuth 2>/dev/null
    say "issued the server certificate $dir/server.pem"
  fi
  chmod 600 "$dir/ca.key" "$dir/server.key"
}

# The pid of the server started here, when it is still running.
running_pid() {
  [ -s "$pid_file" ] || return 1
  local pid
  pid=$(cat "$pid_file")
  [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep tarnwick-leaderboard >/dev/null &&
    echo "$pid"
}

start() {
  make_ca
  if pid=$(running_pid); then
    say "already running (pid $pid)"
    return 3
  fi
  [ -x "$server" ] || { say "$server is not built"; return 1; }
  mkdir -p "$dir/data"
  # A database kept by an earlier version beside the certificates moves into data/.
  for f in "$dir"/leaderboard.db*; do
    [ -e "$f" ] && mv "$f" "$dir/data/"
  done
  touch "$dir/server.log"
  local as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    local user=${TARNWICK_LEADERBOARD_USER:-${SUDO_USER:-}}
    [ -n "$user" ] && [ "$user" != root ] || user=$(stat -c %U .)
    [ "$user" != root ] || user=nobody
    # The account passes through build/leaderboard/ to its own files; the keys stay root's.
    chmod 711 "$dir"
    chown -R "$user:$(id -gn "$user")" "$dir/data" "$dir/server.log"
    if ! runuser -u "$user" -- test -w "$dir/data"; then
      say "the account $user cannot reach $PWD/$dir/data (a folder above it is closed to it); set TARNWICK_LEADERBOARD_USER to one that can"
      return 1
    fi
    as_user=(--user "$user")
  fi
  local log_start
  log_start=$(($(wc -l <"$dir/server.log") + 1))
  # One machine's own board: every result counts at once (--confirmations 1), with no second
  # network to confirm its thread count.
  nohup "$server" --db "$dir/data/leaderboard.db" --bind 127.0.0.1 --port "$port" --confirmations 1 \
    --cert "$dir/server.pem" --key "$dir/server.key" "${as_user[@]}" >>"$dir/server.log" 2>&1 </dev/null &
  local pid=$!
  for _ in $(seq 100); do
    if tail -n +"$log_start" "$dir/server.log" | grep '^tarnwick-leaderboard: serving' >/dev/null; then
      echo "$pid" >"$pid_file"
      say "serving https://localhost:$port/api.php (log $dir/server.log)"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  local reason
  reason=$(tail -n +"$log_start" "$dir/server.log" | grep -m1 '^tarnwick-leaderboard:' |
    sed 's/^tarnwick-leaderboard: //')
  if [ "$port" -lt 1024 ] && grep -q 'Permission denied' <<<"$reason"; then
    say "cannot listen on 127.0.0.1:$port: only root or a program with CAP_NET_BIND_SERVICE may; run as root or once: sudo setcap cap_net_bind_service=+ep $server"
  elif grep -q 'Address already in use' <<<"$reason"; then
    say "cannot listen on 127.0.0.1:$port: another program holds the port; stop it and start again"
  else
    say "${reason:-did not start; see $dir/server.log}"
  fi
  return 1
}

stop() {
  local pid
  if ! pid=$(running_pid); then
    rm -f "$pid_file"
    return 0
  fi
  kill -TERM "$pid"
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$pid_file"
  say "stopped"
}

case "${1:-}" in
  ca) make_ca ;;
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: scripts/local-leaderboard.sh ca|start|stop" >&2
    exit 2
    ;;
esac
