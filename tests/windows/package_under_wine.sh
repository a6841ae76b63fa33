#!/usr/bin/env bash
# The Windows package under Wine: package_under_wine.sh ZIP [INSTALLER.exe]
# The zip holds the two programs and the text, and its tarnwick-cli.exe runs from where it was
# unpacked. The installer, run silently in a copy of $WINEPREFIX, puts the programs into the
# user's own programs folder with a Start-menu entry; the installed tarnwick-cli.exe keeps its
# history beside itself; the uninstaller removes the programs and the entry but not the history.
set -uo pipefail
zip=$1 installer=${2:-}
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
finish() {
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
check "the zip holds the programs and the text" \
  test "$listing" = "tarnwick-1.2-windows-x64/ tarnwick-1.2-windows-x64/README-windows.txt tarnwick-1.2-windows-x64/tarnwick-cli.exe tarnwick-1.2-windows-x64/tarnwick.exe "
(cd "$work" && cmake -E tar xf "$zip")
unpacked=$work/tarnwick-1.2-windows-x64
check "the text says how to run both programs" \
  grep -q "tarnwick-cli run single" "$unpacked/README-windows.txt"
check "the window program is a GUI program" \
  bash -c "x86_64-w64-mingw32-objdump -p '$unpacked/tarnwick.exe' | grep -q 'Subsystem.*(Windows GUI)'"

cp -a "$base_prefix" "$WINEPREFIX"
out=$(cd "$unpacked" && wine ./tarnwick-cli.exe history 2>&1 | tr -d '\r')
check "the unpacked tarnwick-cli.exe runs and keeps its history beside itself" \
  grep -qi "tarnwick-1.2-windows-x64.history.json" <<<"$out"

if [ -n "$installer" ]; then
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
  for _ in $(seq 1 50); do
    [ -f "$programs/tarnwick.exe" ] || break
    sleep 0.2
  done
  check "uninstalled the programs" test ! -e "$programs/tarnwick.exe" -a ! -e "$programs/tarnwick-cli.exe"
  check "removed the Start-menu entry" test ! -e "$menu/Tarnwick.lnk"
  check "kept the history" test -f "$programs/history.json"
fi
exit $((failures > 0))
