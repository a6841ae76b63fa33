#!/usr/bin/env bash
# Two leaderboard servers on one PostgreSQL under submission load, run by hand: 16 clients on
# each for SECONDS; the database is restarted as in a crash (pg_ctl restart -m immediate) at a
# third of the time and the second server is killed (SIGKILL) at two thirds. Afterwards every
# acknowledged submission must be in the database.
#   scripts/bench/pg-two-servers.sh PROGRAM PGDATA URI [SECONDS]
# PGDATA is the cluster's data folder (pg_ctl runs as its owner); URI names a fresh schema, e.g.
# 'postgresql:///postgres?host=/tmp/pg&user=tarnwick&options=-csearch_path%3Dtwo'.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$1 pgdata=$2 uri=$3 seconds=${4:-30}
owner=$(stat -c %U "$pgdata")
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-two-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

ports=()
for n in 1 2; do
  "$program" --db "$uri" --address-key "$work/address-key" --port 0 --rate-limit 0 --threads 16 2>"$work/server$n.log" &
  pids+=($!)
  for _ in $(seq 100); do
    port=$(sed -n 's|^tarnwick-leaderboard: serving http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server$n.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  ports+=("$port")
done

for n in 1 2; do
  mkdir -p "$work/client$n"
  BENCH_DIR=$work/client$n wrk -t16 -c16 -d"${seconds}s" --timeout 10s \
    -s "$root/scripts/bench/submit.lua" "http://127.0.0.1:${ports[$((n - 1))]}/" \
    >"$work/wrk$n.txt" 2>&1 &
done
load_started=$(date +%s)
sleep $((seconds / 3))
started=$(date +%s.%N)
runuser -u "$owner" -- /usr/lib/postgresql/15/bin/pg_ctl -D "$pgdata" -m immediate -w restart \
  -l "$pgdata/../restart.log" >/dev/null
echo "database restarted in $(echo "$(date +%s.%N) - $started" | bc) s"
sleep $((load_started + 2 * seconds / 3 - $(date +%s) > 0 ? load_started + 2 * seconds / 3 - $(date +%s) : 0))
kill -KILL "${pids[1]}"
echo "server 2 killed"
wait %3 %4 2>/dev/null || true
grep -h '^bench:' "$work"/wrk*.txt
kill -TERM "${pids[0]}"
wait "${pids[0]}" || true

cat "$work"/client*/acked-*.txt >"$work/acked.txt"
psql "$uri" -qAt -c "CREATE TEMP TABLE acked (name text)" \
  -c "\\copy acked FROM '$work/acked.txt'" \
  -c "SELECT 'acknowledged ' || count(*) FROM acked" \
  -c "SELECT 'missing ' || count(*) FROM acked WHERE name NOT IN (SELECT cpu_name FROM results)" \
  -c "SELECT 'stored ' || count(*) FROM results" \
  -c "SELECT 'missing name ' || name FROM acked WHERE name NOT IN (SELECT cpu_name FROM results) LIMIT 10" \
  -c "SELECT 'board rows that disagree with the results ' || count(*) FROM boards b FULL JOIN (SELECT type, cpu_name, count(*) AS runs, sum(score) AS score_sum FROM results GROUP BY 1, 2) r USING (type, cpu_name) WHERE b.runs IS DISTINCT FROM r.runs OR b.score_sum IS DISTINCT FROM r.score_sum"
echo "503 replies: $(grep -c ' 503 ' "$work"/server*.log || true)"
