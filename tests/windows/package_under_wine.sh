#!/usr/bin/env bash
# The Windows package under Wine:
#   package_under_wine.sh ZIP INSTALLER.exe|"" NATIVE_BUILD_DIR CERT_DIR LEADERBOARD_PORT
# The zip holds the two programs and the text, and its tarnwick-cli.exe runs from where it was
# unpacked, a folder whose name is outside every ANSI code page, on a computer whose name is too.
# The package is a local test package for localhost:LEADERBOARD_PORT: against the Linux build's
# leaderboard server there, with CERT_DIR's test certificate, it shows this machine's row. The
# installer, run silently in a copy of $WINEPREFIX, puts the programs into the user's own programs
# folder with a Start-menu entry; the installed tarnwick-cli.exe keeps its history beside itself;
# the uninstaller removes the programs and the entry but not the history; on a Windows older than
# 10 version 1903 the installer refuses.
set -uo pipefail
zip=$1 installer=${2:-} native=$3 cert_dir=$4 leaderboard_port=$5
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
work=$(mktemp -d)
base_prefix=$WINEPREFIX
export WINEPREFIX=$work/prefix
failures=0
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
server_pid=""
finish() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
check "the zip holds the programs and the text" \
  test "$listing" = "tarnwick-1.2-windows-x64/ tarnwick-1.2-windows-x64/README-windows.txt tarnwick-1.2-windows-x64/tarnwick-cli.exe tarnwick-1.2-windows-x64/tarnwick.exe "
# A folder name no ANSI code page holds whole.
folder="$work/Zürich ベンチ"
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$zip")
unpacked=$folder/tarnwick-1.2-windows-x64
check "the text says how to run both programs" \
  grep -q "tarnwick-cli run single" "$unpacked/README-windows.txt"
check "the window program is a GUI program" \
  bash -c "x86_64-w64-mingw32-objdump -p '$unpacked/tarnwick.exe' | grep -q 'Subsystem.*(Windows GUI)'"

cp -a "$base_prefix" "$WINEPREFIX"
out=$(cd "$unpacked" && wine ./tarnwick-cli.exe history 2>&1 | tr -d '\r')
check "the unpacked tarnwick-cli.exe runs and keeps its history beside itself, in UTF-8" \
  grep -q 'Zürich ベンチ.tarnwick-1.2-windows-x64.history.json' <<<"$out"

# The computer's name, which Wine takes from the host when its server starts: set while one runs.
wineserver -p 60
computer="RÖSTI-ベンチ"
wine reg add 'HKLM\System\CurrentControlSet\Control\ComputerName\ActiveComputerName' \
  /v ComputerName /t REG_SZ /d "$computer" /f >/dev/null 2>&1
sysinfo=$(cd "$unpacked" && wine ./tarnwick-cli.exe sysinfo --json 2>/dev/null | tr -d '\r')
check "the computer's name whole, in UTF-8" grep -q "\"computer_name\": *\"$computer\"" <<<"$sysinfo"
wineserver -k

# The package's own leaderboard host: the Linux server on loopback, with this machine's row.
cpu=$(sed -n 's/.*"cpu_name": *"\([^"]*\)".*/\1/p' <<<"$sysinfo")
"$native/bin/tarnwick-leaderboard" --db "$work/leaderboard.db" --bind 127.0.0.1 \
  --port "$leaderboard_port" --cert "$cert_dir/server.pem" --key "$cert_dir/server.key" \
  2>"$work/server.log" &
server_pid=$!
# Until it serves, it has exited, or 60 s have passed.
deadline=$((SECONDS + 60))
until grep -q 'serving' "$work/server.log" || ! kill -0 "$server_pid" 2>/dev/null ||
  ((SECONDS >= deadline)); do
  sleep 0.1
done
check "the test server serves on the package's port $leaderboard_port" grep -q serving "$work/server.log"
reply=$(curl -sS --cacert "$cert_dir/ca.pem" -H 'Content-Type: application/json' \
  --data "{\"cpu_name\":\"$cpu\",\"score\":432,\"threads\":1,\"type\":\"single\"}" \
  "https://localhost:$leaderboard_port/api.php" 2>&1)
check "a result for this machine submitted" grep -q '"ok": *true' <<<"$reply"
board=$(cd "$unpacked" && wine ./tarnwick-cli.exe leaderboard single 2>&1 | tr -d '\r')
own_row=$(grep -F -- "$cpu" <<<"$board")
check "the package's tarnwick-cli.exe shows this machine's row from its own host" \
  grep -q '^ *\*.*432' <<<"$own_row"

if [ -n "$installer" ]; then
  # Wine plays Windows 7 in the test prefix unless told otherwise; the installer needs 10 (1903).
  wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
  wine "$installer" /S
  wineserver -w
  home=$(echo "$WINEPREFIX"/drive_c/users/*/AppData)
  programs=$home/Local/Programs/Tarnwick
  menu="$home/Roaming/Microsoft/Windows/Start Menu/Programs/Tarnwick"
  for file in tarnwick.exe tarnwick-cli.exe README-windows.txt uninstall.exe; do
    check "installed $file" test -f "$programs/$file"
  done
  check "Start-menu entry" test -f "$menu/Tarnwick.lnk"
  out=$(cd "$work" && wine "$programs/tarnwick-cli.exe" history 2>&1 | tr -d '\r')
  check "the installed tarnwick-cli.exe keeps its history beside itself" \
    grep -qi "Programs.Tarnwick.history.json" <<<"$out"
  echo '{"runs":[]}' >"$programs/history.json"
  wine "$programs/uninstall.exe" /S
  wineserver -w
  # The uninstaller copies itself away and runs from there: wait for it to finish.
  deadline=$((SECONDS + 60))
  while [ -f "$programs/tarnwick.exe" ] && ((SECONDS < deadline)); do
    sleep 0.2
  done
  check "uninstalled the programs" test ! -e "$programs/tarnwick.exe" -a ! -e "$programs/tarnwick-cli.exe"
  check "removed the Start-menu entry" test ! -e "$menu/Tarnwick.lnk"
  check "kept the history" test -f "$programs/history.json"

  # Windows 7 as Wine plays it: the installer stops before it installs anything.
  rm -rf "$programs"
  wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win7 /f >/dev/null 2>&1
  wine "$installer" /S
  status=$?
  wineserver -w
  check "the installer refuses Windows 7 (exit $status)" test "$status" -ne 0 -a ! -e "$programs"
fi
exit $((failures > 0))
