#!/usr/bin/env bash
# tarnwick-cli.exe under Wine, driven from Linux:
#   cli_under_wine.sh CLI.exe NATIVE_BUILD_DIR CERT_DIR
# The same commands, flags, exit codes and JSON as the Linux program; the quick image verified;
# a reduced custom image identical to the Linux build's for one and two threads; Ctrl-C; the
# leaderboard over WinINet against the Linux loopback test server; and the system probe's texts
# from known registry values and against what Linux reports for the same machine.
# It writes those registry values into a copy of $WINEPREFIX of its own, so no later test sees
# them.
set -uo pipefail
cli_exe=$(realpath "$1") native=$(realpath "$2") cert_dir=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../scripts/wine-run.sh
native_cli=$native/bin/tarnwick-cli

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
check_eq() {  # what, actual, expected
  if [ "$2" != "$3" ]; then fail "$1: got '$2', expected '$3'"; else echo "ok: $1"; fi
}
check_has() {  # what, text, part
  if [[ "$2" != *"$3"* ]]; then fail "$1: '$3' not in: $2"; else echo "ok: $1"; fi
}
# The value of a key in one line of compact JSON, or in pretty JSON; strings without quotes.
json_value() {  # key, text
  tr -d '\r' <<<"$2" | grep -o "\"$1\": *\(\"[^\"]*\"\|[^,}]*\)" | sed -n '1{s/^[^:]*: *//; s/^"//; s/"$//; p}'
}

# Each run in a folder of its own, so history.json beside the program stays there; the prefix
# copy lies beside it.
scratch=$(mktemp -d)
work=$(mktemp -d)
base_prefix=$WINEPREFIX
export WINEPREFIX=$work/prefix
finish() {
  WINEDEBUG=-all wineserver -k 2>/dev/null
  rm -rf "$scratch" "$work"
}
trap finish EXIT
cp -a "$base_prefix" "$WINEPREFIX"
cp "$cli_exe" "$scratch/tarnwick-cli.exe"
cd "$scratch"
cli() { "$wine_run" ./tarnwick-cli.exe "$@"; }

# Commands, flags and exit codes.
out=$(cli --help 2>/dev/null)
check_eq "--help exits 0" "$?" 0
for word in run sysinfo history leaderboard --quick --png; do check_has "--help names $word" "$out" "$word"; done
for args in "run --bogus" "run --samples x" "frobnicate"; do
  # shellcheck disable=SC2086
  err=$(cli $args 2>&1 >/dev/null)
  check_eq "'$args' exits 2" "$?" 2
  check_eq "'$args' says why in one line" "$(tr -d '\r' <<<"$err" | wc -l)" 1
done
err=$(cli run --submit --ca-file ca.pem 2>&1 >/dev/null)
check_eq "--ca-file exits 2" "$?" 2
check_has "--ca-file says why" "$err" "--ca-file: not available on Windows"

# The quick image is verified against the same SHA-256 the Linux build checks.
out=$(cli run multi --quick --json 2>/dev/null)
check_eq "quick run exits 0" "$?" 0
check_eq "quick run verified" "$(json_value verified "$out")" true
check_eq "quick image" "$(json_value image_sha256 "$out")" \
  37efe117caa96c542877145fe23ee0d9100a2b47b6e0ce6a174f29e4aca70fd7

# A reduced custom image: the same bytes on both builds, with one and with two threads.
windows_runs=$(cli run --size 96x54 --samples 2 --depth 8 --json 2>/dev/null | tr -d '\r')
linux_runs=$("$native_cli" run --size 96x54 --samples 2 --depth 8 --json 2>/dev/null)
check_eq "custom runs on Windows" "$(wc -l <<<"$windows_runs")" 2
check_eq "custom runs on Linux" "$(wc -l <<<"$linux_runs")" 2
hashes=$( (echo "$windows_runs"; echo "$linux_runs") | grep -o '"image_sha256":"[0-9a-f]*"' | sort -u)
check_eq "one custom image on both builds and thread counts" "$(wc -l <<<"$hashes")" 1
check_eq "Windows custom run threads" "$(grep -o '"threads":[0-9]*' <<<"$windows_runs" | tr '\n' ' ')" \
  '"threads":1 "threads":2 '
check_eq "Windows custom run verified" "$(json_value verified "$windows_runs")" null

# Each run carries the machine block, the same members as on Linux and the same machine's values;
# only the build differs.
windows_first=$(head -n 1 <<<"$windows_runs")
linux_first=$(head -n 1 <<<"$linux_runs")
for key in processor cores logical_processors usable_processors memory_mb; do
  check_eq "machine $key as on Linux" "$(json_value "$key" "$windows_first")" \
    "$(json_value "$key" "$linux_first")"
done
machine_keys() {  # the keys of the machine block, in order
  grep -o '"machine":{.*' <<<"$1" | grep -o '"[a-z_0-9]*":' | tr -d '":' | tr '\n' ' '
}
check_eq "machine block's members as on Linux" "$(machine_keys "$windows_first")" \
  "$(machine_keys "$linux_first")"
check_eq "Windows build platform" "$(json_value platform "$windows_first")" windows
check_eq "Linux build platform" "$(json_value platform "$linux_first")" linux
check_eq "Windows compiler" "$(json_value compiler "$windows_first")" "gcc (mingw-w64)"

# Ctrl-C cancels the run, records nothing and exits 130. The signal is sent once the run is
# under way: the first progress line (after ten seconds of rendering) shows that the console
# handler, installed before the run starts, is in place.
"$wine_run" ./tarnwick-cli.exe run multi --save --json >out 2>err &
pid=$!
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null && ! grep -q '^multi: ' err; do
  sleep 0.1
done
check_has "progress before Ctrl-C" "$(cat err)" "multi: "
kill -INT "$pid"
wait "$pid"
check_eq "Ctrl-C exits 130" "$?" 130
check_has "Ctrl-C lands during the run" "$(cat err)" "Cancelling: waiting for the tiles in progress"
check_has "Ctrl-C says it cancelled" "$(cat err)" "cancelled"
check_eq "Ctrl-C prints no result" "$(cat out)" ""
check_eq "Ctrl-C saves nothing" "$(ls)" "err
out
tarnwick-cli.exe"

# The leaderboard over WinINet, against the Linux test server (the test authority is in the
# prefix's root store).
coproc SERVERS { exec "$native/bin/tls-scenario-server" "$cert_dir"; }
read -r _ port <&"${SERVERS[0]}"
out=$(cli leaderboard single --server "localhost:$port" --json 2>&1)
check_eq "leaderboard exits 0" "$?" 0
check_has "leaderboard rows" "$(tr -d ' \r\n' <<<"$out")" '"cpu":"Ryzen"'
err=$(cli leaderboard multi --server "localhost:$port" 2>&1 >/dev/null)
check_eq "leaderboard with a reply that is not JSON exits 1" "$?" 1
check_has "leaderboard says why" "$err" "parse error"
eval "exec ${SERVERS[1]}>&-"
wait "$SERVERS_PID" 2>/dev/null

# The probe: texts composed from known registry values...
reg() { "$wine_run" reg "$@" >/dev/null 2>&1; }
windows_key='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
reg add "$windows_key" /v ProductName /t REG_SZ /d "Windows 10 Pro" /f
reg add "$windows_key" /v DisplayVersion /t REG_SZ /d "23H2" /f
reg add "$windows_key" /v CurrentBuildNumber /t REG_SZ /d "22631" /f
# The processor's key is volatile: Wine builds it afresh whenever its server starts, which it
# does again once every Wine program of the prefix has ended. So the value is written and read
# under one cmd.exe, which keeps the server up in between.
windows=$("$wine_run" cmd /c "reg add HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0 /v ~MHz /t REG_DWORD /d 3600 /f >nul 2>nul & tarnwick-cli.exe sysinfo --json" 2>/dev/null)
check_eq "os_name from the registry" "$(json_value os_name "$windows")" \
  "Windows 11 Pro 23H2 (Build 22631)"
check_eq "clock from the registry" "$(json_value base_clock_ghz "$windows")" 3.6
reg add "$windows_key" /v CurrentBuildNumber /t REG_SZ /d "19045" /f
reg delete "$windows_key" /v DisplayVersion /f
check_eq "os_name below build 22000, no display version" \
  "$(json_value os_name "$(cli sysinfo --json 2>/dev/null)")" "Windows 10 Pro (Build 19045)"

# ...and the machine's own values, as Linux reports them for the same processor and memory.
linux=$("$native_cli" sysinfo --json)
keys="cpu_name physical_cores logical_threads ram_total_mb"
# Wine builds GetLogicalProcessorInformation's cache entries from the same sysfs folder the Linux
# probe reads first; where the machine has none (many VMs), Linux falls back to CPUID and Wine
# lists no cache, so the cache sizes are compared only where sysfs describes them.
if [ -d /sys/devices/system/cpu/cpu0/cache/index0 ]; then
  keys="$keys l1_cache l2_cache l3_cache"
else
  echo "note: no caches in sysfs here, so Wine reports none; cache sizes not compared"
fi
for key in $keys; do
  check_eq "$key as on Linux" "$(json_value "$key" "$windows")" "$(json_value "$key" "$linux")"
done
# NetBIOS names are upper case and at most 15 characters.
check_eq "computer_name" "$(json_value computer_name "$windows")" \
  "$(json_value computer_name "$linux" | tr '[:lower:]' '[:upper:]' | cut -c1-15)"

# The core map: the topology from GetLogicalProcessorInformationEx as Linux sees this machine,
# every image verified, and each worker held to its processor by SetThreadGroupAffinity, seen
# from outside in the Cpus_allowed_list of the program's threads while it runs.
"$wine_run" ./tarnwick-cli.exe cores --repeats 1 --json >cores.out 2>cores.err &
pid=$!
pinned=""
while kill -0 "$pid" 2>/dev/null; do
  for status in /proc/"$pid"/task/*/status; do
    list=$(awk '/^Cpus_allowed_list:/ {print $2}' "$status" 2>/dev/null)
    [[ -n "$list" && "$list" != *[-,]* ]] && pinned="$pinned $list"
  done
  sleep 0.02
done
wait "$pid"
check_eq "cores exits 0" "$?" 0
cores=$(tr -d '\r' <cores.out)
check_eq "cores verified every image" "$(json_value verified "$cores")" true
online=$(tr ',' '\n' </sys/devices/system/cpu/online | awk -F- '{for (i = $1; i <= ($2 == "" ? $1 : $2); i++) print i}')
check_eq "cores maps every processor" "$(grep -o '"processor":[0-9][0-9]*' <<<"$cores" | wc -l)" \
  "$(wc -l <<<"$online")"
check_eq "each worker pinned to its processor" "$(tr ' ' '\n' <<<"$pinned" | sed '/^$/d' | sort -un | tr '\n' ' ')" \
  "$(tr '\n' ' ' <<<"$online")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
