#!/usr/bin/env bash
# Scale benchmarks of the leaderboard server, run by hand (not part of the test suite). Each
# server program given is measured in turn, round after round, so that programs compared side by
# side share the machine's load.
#   scripts/scale-bench.sh board  ROUNDS PROGRAM...   board reads with 1M results, 5,000 names
#   scripts/scale-bench.sh submit ROUNDS PROGRAM...   32 submitting clients for 30 s, syncs
#                                                     counted; again with each sync taking 2 ms
#   scripts/scale-bench.sh rows   ROUNDS PROGRAM...   32 clients submitting into the rows of 1M
#                                                     results, 5,000 names, for 30 s
#   scripts/scale-bench.sh slow   ROUNDS PROGRAM...   200 slow and 1,000 idle clients beside a
#                                                     well-behaved one (needs 127.0.0.2 and up)
#   scripts/scale-bench.sh idle-tls ROUNDS PROGRAM... --max-connections idle TLS connections
#                                                     (BENCH_CONNECTIONS, default 1024): the
#                                                     server's resident memory with them, and
#                                                     how many beyond the cap are refused
#   scripts/scale-bench.sh search-flood ROUNDS PROGRAM... a well-behaved reader of the boards
#                                                     (127.0.0.2) alone, then beside a search
#                                                     flood from 127.0.0.1 (wrk, 32 connections),
#                                                     with 1M results over 5,000 names
# A PROGRAM is a path to tarnwick-leaderboard, optionally prefixed NAME= for the report.
# Environment: BENCH_SECONDS (default 30), BENCH_DB (a --db value for the new server instead
# of a file, e.g. a postgresql:// URI; used only with "board").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=$1 rounds=$2
shift 2
seconds=${BENCH_SECONDS:-30}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -shared -fPIC -o "$work/fsync-shim.so" "$root/scripts/bench/fsync-shim.c" -ldl

# Starts "$program" with the given arguments (plus environment in $server_env); sets pid, port.
start_server() {
  local log=$work/server.log
  # A PostgreSQL database needs the address key named; a build from before the key takes none.
  local key=()
  if [[ " $* " == *" --db postgres"* ]] && "$program" --help 2>&1 | grep -- --address-key >/dev/null; then
    key=(--address-key "$work/bench.address-key")
  fi
  env ${server_env:-} "$program" --port 0 --rate-limit 0 "${key[@]}" "$@" 2>"$log" &
  pid=$!
  port=
  for _ in $(seq 600); do
    port=$(sed -n 's|^tarnwick-leaderboard: serving https\?://127.0.0.1:\([0-9]*\)/.*|\1|p' "$log" || true)
    [ -n "$port" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  exit 1
}
stop_server() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
}

# Copies the million-result database to run.db and opens it once with "$program" (its layout
# changed, the log checkpointed), so that what follows measures the server, not a one-time
# migration; sets migrated to the seconds that took.
prepare_million() {
  [ -f "$work/million.db" ] || make_million "$work/million.db"
  rm -f "$work"/run.db*
  cp "$work/million.db" "$work/run.db"
  local started
  started=$(date +%s.%N)
  "$program" list --db "$work/run.db" --limit 1 >/dev/null
  migrated=$(echo "$(date +%s.%N) - $started" | bc)
}

# A database as today's server lays it out (layout 1), filled with SQL: 1M results over 5,000
# names, half single and half multi.
make_million() {
  sqlite3 "$1" <<'SQL'
PRAGMA application_id=1415007298;
PRAGMA user_version=1;
PRAGMA journal_mode=WAL;
CREATE TABLE results (
  id INTEGER PRIMARY KEY,
  cpu_name TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('single', 'multi')),
  score INTEGER NOT NULL,
  threads INTEGER NOT NULL,
  submitted_at INTEGER NOT NULL
);
CREATE INDEX results_board ON results (type, cpu_name, score);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
INSERT INTO results (cpu_name, type, score, threads, submitted_at)
SELECT 'Bench CPU ' || (i % 5000), CASE WHEN i % 2 = 0 THEN 'single' ELSE 'multi' END,
       1000 + (i * 7919) % 50000, CASE WHEN i % 2 = 0 THEN 1 ELSE 8 END, 1700000000 + i
FROM n;
SQL
}

for round in $(seq "$rounds"); do
  for entry in "$@"; do
    name=${entry%%=*}
    program=${entry#*=}
    [ "$name" = "$entry" ] && name=$(basename "$(dirname "$program")")
    case $mode in
      board)
        [ -f "$work/million.db" ] || make_million "$work/million.db"
        rm -f "$work"/run.db*
        cp "$work/million.db" "$work/run.db"
        started=$(date +%s.%N)
        server_env= start_server --db "${BENCH_DB:-$work/run.db}" --threads 8
        opened=$(echo "$(date +%s.%N) - $started" | bc)
        for board in single multi; do
          result=$(wrk -t1 -c1 -d"${seconds}s" --timeout 10s -s "$root/scripts/bench/board-read.lua" \
            "http://127.0.0.1:$port/api.php?type=$board" | grep '^bench:')
          echo "round $round $name board $board: ${result#bench: } (start-up ${opened} s)"
        done
        stop_server
        ;;
      rows)
        prepare_million
        started=$(date +%s.%N)
        server_env= start_server --db "$work/run.db" --threads 32
        opened=$(echo "$(date +%s.%N) - $started" | bc)
        result=$(wrk -t32 -c32 -d"${seconds}s" --timeout 10s -s "$root/scripts/bench/submit-rows.lua" \
          "http://127.0.0.1:$port/" | grep '^bench:')
        stop_server
        acked=$(echo "$result" | sed -n 's/.*acknowledged \([0-9]*\).*/\1/p')
        echo "round $round $name rows: ${result#bench: }; acks/s $((acked / seconds)) (layout change ${migrated} s, start-up ${opened} s)"
        ;;
      submit)
        for delay in 0 2000; do
          rm -f "$work"/run.db* "$work"/acked-*.txt "$work/syncs.txt"
          server_env="LD_PRELOAD=$work/fsync-shim.so FSYNC_SHIM_DELAY_US=$delay FSYNC_SHIM_COUNT_FILE=$work/syncs.txt" \
            start_server --db "$work/run.db" --threads 32
          # Syncs made while opening the database are not the submissions'.
          before=$(grep -c . "$work/server.log" || true)
          result=$(BENCH_DIR=$work wrk -t32 -c32 -d"${seconds}s" --timeout 10s \
            -s "$root/scripts/bench/submit.lua" "http://127.0.0.1:$port/" | grep '^bench:')
          stop_server
          cat "$work"/acked-*.txt >"$work/acked.txt"
          acked=$(wc -l <"$work/acked.txt")
          missing=$(sqlite3 "$work/run.db" <<SQL
.mode csv
CREATE TEMP TABLE acked (name TEXT);
.import $work/acked.txt acked
SELECT count(*) FROM acked WHERE name NOT IN (SELECT cpu_name FROM results);
SQL
)
          syncs=$(cat "$work/syncs.txt")
          printf 'round %s %s submit (sync +%s us): %s; acks/s %s; syncs %s (%.3f per ack); missing %s\n' \
            "$round" "$name" "$delay" "${result#bench: }" "$((acked / seconds))" "$syncs" \
            "$(echo "$syncs / $acked" | bc -l)" "$missing"
          grep -h 'commits' "$work/server.log" | tail -1 || true
        done
        ;;
      slow)
        rm -f "$work"/run.db*
        server_env= start_server --db "$work/run.db" --threads 8
        curl -s -o /dev/null -H 'Content-Type: application/json' -d '{"cpu_name":"Good CPU","score":100,"threads":8,"type":"multi"}' \
          "http://127.0.0.1:$port/api.php"
        result=$(python3 "$root/scripts/bench/slow-clients.py" "$port" "$pid" "$seconds")
        echo "round $round $name (--threads 8) $result"
        stop_server
        ;;
      idle-tls)
        cap=${BENCH_CONNECTIONS:-1024}
        [ -f "$work/key.pem" ] || openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
          -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
        rm -f "$work"/run.db*
        # The per-address cap stays at its default: the connections come from 250 addresses.
        server_env= start_server --db "$work/run.db" --threads 8 --cert "$work/cert.pem" \
          --key "$work/key.pem" --max-connections "$cap"
        result=$(python3 "$root/scripts/bench/idle-tls.py" "$port" "$pid" "$cap")
        echo "round $round $name (--max-connections $cap) $result"
        stop_server
        ;;
      search-flood)
        [ -f "$work/million.db" ] || make_million "$work/million.db"
        rm -f "$work"/run.db*
        cp "$work/million.db" "$work/run.db"
        server_env= start_server --db "$work/run.db" --threads 8
        alone=$(python3 "$root/scripts/bench/good-reader.py" "$port" "$seconds")
        python3 "$root/scripts/bench/good-reader.py" "$port" "$seconds" >"$work/reader.txt" &
        reader=$!
        flood=$(wrk -t2 -c32 -d"${seconds}s" --timeout 10s -s "$root/scripts/bench/search-flood.lua" \
          "http://127.0.0.1:$port/" | grep '^flood:')
        wait "$reader"
        echo "round $round $name search-flood: alone ${alone#reader: }"
        echo "round $round $name search-flood: beside the flood $(sed 's/^reader: //' "$work/reader.txt")"
        echo "round $round $name search-flood: $flood"
        stop_server
        ;;
      *)
        echo "scale-bench: unknown mode $mode (board, submit, rows, slow, idle-tls or search-flood)" >&2
        exit 2
        ;;
    esac
  done
done
