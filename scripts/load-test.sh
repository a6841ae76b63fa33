#!/usr/bin/env bash
# Load test of the leaderboard server on loopback over HTTPS: wrk fetches boards and posts
# submissions on several connections at once for a fixed time, then every acknowledged
# submission is looked up in the database. Fails on any error or any missing submission.
#   scripts/load-test.sh [SERVER_PROGRAM] [SECONDS] [CONNECTIONS]
# Defaults: build/bin/tarnwick-leaderboard, 30 s, 8 connections (one wrk thread each).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server=${1:-$root/build/bin/tarnwick-leaderboard}
seconds=${2:-30}
connections=${3:-8}
for tool in wrk sqlite3 openssl; do
  command -v $tool >/dev/null || { echo "load test: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-load-XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
  -keyout "$dir/ca.key" -out "$dir/ca.pem" -subj "/CN=Tarnwick load test CA" \
  -addext basicConstraints=critical,CA:TRUE 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
  -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -keyout "$dir/server.key" -out "$dir/server.pem" \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null

"$server" --db "$dir/lb.db" --port 0 --cert "$dir/server.pem" --key "$dir/server.key" \
  --rate-limit 0 --connection-rate 0 --threads 32 2>"$dir/server.log" &
pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's|^tarnwick-leaderboard: serving https://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/server.log" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$dir/server.log" >&2; exit 1; }

LOAD_TEST_DIR=$dir wrk -t"$connections" -c"$connections" -d"${seconds}s" --timeout 10s --latency \
  -s "$root/scripts/load-test.lua" "https://127.0.0.1:$port" >"$dir/wrk.txt"
kill -TERM "$pid"
wait "$pid" || { echo "load test: the server did not stop cleanly" >&2; exit 1; }
pid=

cat "$dir/wrk.txt"
field() { awk -v key="$1" '$1 == key { print $2 }' "$dir/wrk.txt"; }
requests=$(sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' "$dir/wrk.txt")
rate=$(field Requests/sec:)
p50=$(field 50%)
p99=$(field 99%)
socket_errors=$(sed -n 's/.*Socket errors: *//p' "$dir/wrk.txt")
non_2xx=$(sed -n 's/.*Non-2xx or 3xx responses: *//p' "$dir/wrk.txt")
failures=$(sed -n 's/^script: failures \([0-9]*\).*/\1/p' "$dir/wrk.txt")
acknowledged=$(sed -n 's/^script: .*acknowledged \([0-9]*\)/\1/p' "$dir/wrk.txt")

cat "$dir"/acked-*.txt >"$dir/acked.txt"
missing=$(sqlite3 "$dir/lb.db" <<SQL
.mode csv
CREATE TEMP TABLE acked (name TEXT);
.import $dir/acked.txt acked
SELECT count(*) FROM acked WHERE name NOT IN (SELECT cpu_name FROM results);
SQL
)
# A name stored twice would mean a request was sent twice.
duplicates=$(sqlite3 "$dir/lb.db" \
  "SELECT count(*) FROM (SELECT cpu_name FROM results GROUP BY cpu_name HAVING count(*) > 1)")
stored=$(sqlite3 "$dir/lb.db" "SELECT count(*) FROM results")
logged=$(grep -c ' ms$' "$dir/server.log" || true)

printf 'load test: %s requests in %s s, %s req/s, latency p50 %s p99 %s\n' \
  "$requests" "$seconds" "$rate" "$p50" "$p99"
printf 'load test: errors: socket %s, non-2xx %s, bad replies %s; submissions acknowledged %s, stored %s, missing %s, duplicated %s; %s log lines\n' \
  "${socket_errors:-none}" "${non_2xx:-0}" "$failures" "$acknowledged" "$stored" "$missing" \
  "$duplicates" "$logged"

ok=true
[ -z "$socket_errors" ] || ok=false
[ -z "$non_2xx" ] || ok=false
[ "$failures" = 0 ] || ok=false
[ "$missing" = 0 ] || ok=false
[ "$duplicates" = 0 ] || ok=false
[ "$acknowledged" -gt 0 ] || ok=false
[ "$(wc -l <"$dir/acked.txt")" = "$acknowledged" ] || ok=false
$ok || { echo "load test: FAILED" >&2; exit 1; }
echo "load test: passed"
