#!/usr/bin/env bash
# What the web page costs next to the API's board read: a leaderboard server over plain HTTP on
# loopback with RESULTS stored results (spread over NAMES processor names and both boards), asked
# in turn for the API's board, the page and the page with a search, one request at a time, ROUNDS
# times each. Prints the median and p95 of each and the ratio of the page's p95 to the API's.
#   scripts/page-timing.sh [SERVER_PROGRAM] [ROUNDS] [RESULTS] [NAMES]
# Defaults: build/bin/tarnwick-leaderboard, 200 rounds, 1000000 results, 5000 names.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server=${1:-$root/build/bin/tarnwick-leaderboard}
rounds=${2:-200}
results=${3:-1000000}
names=${4:-5000}
for tool in sqlite3 python3; do
  command -v $tool >/dev/null || { echo "page timing: $tool is missing" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-page-timing-XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

start_server() {
  "$server" --db "$dir/lb.db" --port 0 --rate-limit 0 --search-limit 0 2>"$dir/server.log" &
  pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's|^tarnwick-leaderboard: serving http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/server.log" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$dir/server.log" >&2; exit 1; }
}
stop_server() {
  kill -TERM "$pid"
  wait "$pid"
  pid=
}

# The server makes the file; the results go in directly, far faster than through the API.
start_server
stop_server
sqlite3 "$dir/lb.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $results)
INSERT INTO results (cpu_name, type, score, threads, submitted_at)
SELECT 'Processor model ' || (i % $names),
       CASE WHEN i % 2 = 0 THEN 'single' ELSE 'multi' END,
       1000 + (i * 7919) % 20000,
       CASE WHEN i % 2 = 0 THEN 1 ELSE 16 END,
       1765000000 + i
FROM n;
SQL
echo "stored: $(sqlite3 "$dir/lb.db" "SELECT COUNT(*) FROM results") results," \
  "$(sqlite3 "$dir/lb.db" "SELECT COUNT(DISTINCT cpu_name) FROM results") names"

start_server
python3 - "$port" "$rounds" <<'PY'
import http.client, statistics, sys, time
port, rounds = int(sys.argv[1]), int(sys.argv[2])
targets = {
    "api   /api.php?type=single": "/api.php?type=single",
    "page  /?type=single": "/?type=single",
    "page  /?type=single&cpu=model+12": "/?type=single&cpu=model+12",
}
connection = http.client.HTTPConnection("127.0.0.1", port)
times = {name: [] for name in targets}
for _ in range(3):  # warm the file cache and the connection
    for target in targets.values():
        connection.request("GET", target)
        connection.getresponse().read()
for _ in range(rounds):
    for name, target in targets.items():
        begun = time.perf_counter()
        connection.request("GET", target)
        reply = connection.getresponse()
        reply.read()
        times[name].append((time.perf_counter() - begun) * 1000)
        if reply.status != 200:
            sys.exit(f"{target}: HTTP {reply.status}")
def p95(values):
    return statistics.quantiles(values, n=20, method="inclusive")[18]
for name, values in times.items():
    print(f"{name:36s} median {statistics.median(values):7.1f} ms   p95 {p95(values):7.1f} ms")
api = p95(times["api   /api.php?type=single"])
for name in list(targets)[1:]:
    print(f"p95 ratio {name.split()[1]:28s} / api: {p95(times[name]) / api:.3f}")
PY
stop_server
