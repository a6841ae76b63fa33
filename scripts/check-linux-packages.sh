#!/usr/bin/env bash
# Checks the two Debian packages in DIR (tarnwick_*.deb and tarnwick-leaderboard_*.deb):
#   1. lintian: no errors (warnings are printed);
#   2. the AppStream metainfo (appstreamcli validate) and the desktop entry (desktop-file-validate);
#   3. the systemd unit (systemd-analyze verify) and its exposure (systemd-analyze security);
#   4. both unpacked into a scratch root (dpkg-deb -x): the unpacked tarnwick-cli renders the
#      quick image and verifies it, and the unpacked server, run as an unprivileged user,
#      answers a board read;
#   5. the server's maintainer scripts run on their own against a scratch root (DPKG_ROOT), with
#      the system tools they call replaced by recorders: configure creates the user and the data
#      folder, remove keeps the database, purge deletes it.
#   scripts/check-linux-packages.sh DIR
#   scripts/check-linux-packages.sh --build BUILD_DIR   packs BUILD_DIR's packages first (cpack)
set -euo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-package-check-XXXXXX")
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"
if [ "$1" = --build ]; then
  cpack --config "$2/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; exit 1; }
  dir=$scratch/packages
else
  dir=$(realpath "$1")
fi
client=$(ls "$dir"/tarnwick_*.deb)
server=$(ls "$dir"/tarnwick-leaderboard_*.deb)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { printf '\n-- %s\n' "$*"; }

step "lintian"
for deb in "$client" "$server"; do
  # Lintian refuses to run as root without this; it only reads the package.
  lintian --allow-root --no-tag-display-limit --display-info "$deb" >"$scratch/lintian.txt" 2>&1 || true
  cat "$scratch/lintian.txt"
  if grep -q '^E: ' "$scratch/lintian.txt"; then fail "lintian reports errors in $(basename "$deb")"; fi
done

root=$scratch/root
mkdir -p "$root"
dpkg-deb -x "$client" "$root"
dpkg-deb -x "$server" "$root"

step "appstreamcli validate and desktop-file-validate"
appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate"
for entry in "$root"/usr/share/applications/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) || true
  if [ -n "$out" ]; then
    echo "$out"
    fail "desktop-file-validate $(basename "$entry")"
  fi
done

step "systemd-analyze verify and security"
unit=$root/lib/systemd/system/tarnwick-leaderboard.service
# verify checks that ExecStart names a program; it looks for it outside the scratch root.
sed "s|/usr/bin/tarnwick-leaderboard|$root/usr/bin/tarnwick-leaderboard|" "$unit" \
  >"$scratch/tarnwick-leaderboard.service"
if ! out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$scratch/tarnwick-leaderboard.service" 2>&1) ||
  grep -q 'tarnwick-leaderboard' <<<"$out"; then
  echo "$out"
  fail "systemd-analyze verify"
fi
security=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1 | tail -n 1)
echo "$security"
# "→ Overall exposure level for tarnwick-leaderboard.service: 1.7 OK 🙂"
exposure=$(sed -n 's/.*: \([0-9.]*\) .*/\1/p' <<<"$security")
if [ -z "$exposure" ] || awk -v e="$exposure" 'BEGIN { exit !(e > 1.5) }'; then
  fail "the unit's exposure is ${exposure:-unknown}, more than 1.5"
fi

step "the unpacked tarnwick-cli: the quick image, verified"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
mkdir "$scratch/home"
[ "$(id -u)" -ne 0 ] || chown nobody "$scratch/home"
if "${as_user[@]}" env -i HOME="$scratch/home" PATH=/usr/bin:/bin "$root/usr/bin/tarnwick-cli" \
  run multi --quick >"$scratch/cli.txt" 2>&1 && grep -q 'image verified' "$scratch/cli.txt"; then
  grep -E 'score|verified' "$scratch/cli.txt"
else
  cat "$scratch/cli.txt"
  fail "the unpacked tarnwick-cli did not render and verify the quick image"
fi

step "the unpacked server, unprivileged, answers a board read"
mkdir "$scratch/data"
[ "$(id -u)" -ne 0 ] || chown nobody "$scratch/data"
"${as_user[@]}" "$root/usr/bin/tarnwick-leaderboard" --port 0 --db "$scratch/data/leaderboard.db" \
  2>"$scratch/server.log" &
server_pid=$!
# Until it says where it serves, it has exited, or 60 s have passed.
port=
deadline=$((SECONDS + 60))
while [ -z "$port" ] && kill -0 "$server_pid" 2>/dev/null && ((SECONDS < deadline)); do
  sleep 0.1
  port=$(sed -n 's|^tarnwick-leaderboard: serving http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$scratch/server.log")
done
board=$(curl -s --max-time 10 "http://127.0.0.1:${port:-1}/api.php?type=single" || true)
uid=$(awk '/^Uid:/ { print $2 }' "/proc/$server_pid/status" 2>/dev/null || true)
echo "board: $board (server uid ${uid:-gone})"
if [ "$board" != '{"leaderboard":[]}' ]; then
  cat "$scratch/server.log"
  fail "the unpacked server did not answer the board read"
fi
if [ "${uid:-0}" -eq 0 ]; then fail "the unpacked server ran as root"; fi
kill "$server_pid"
wait "$server_pid" || true
server_pid=

step "the server's maintainer scripts, on their own"
control=$scratch/control
dpkg-deb -e "$server" "$control"
for script in postinst prerm postrm; do
  sh -n "$control/$script" || fail "$script is not valid sh"
done
grep -qx '/etc/default/tarnwick-leaderboard' "$control/conffiles" ||
  fail "/etc/default/tarnwick-leaderboard is not a conffile"
# Recorders for the system tools the scripts call: each notes its arguments.
tools=$scratch/tools
mkdir "$tools"
for tool in adduser getent chown deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n[ "%s" != getent ]\n' "$tool" "$scratch" "$tool" \
    >"$tools/$tool"
  chmod 755 "$tools/$tool"
done
system=$scratch/system
mkdir -p "$system"
run_script() { DPKG_ROOT=$system PATH="$tools:$PATH" sh -e "$control/$1" "${@:2}"; }
run_script postinst configure "" || fail "postinst configure failed"
grep -q '^adduser --system .* tarnwick-leaderboard$' "$scratch/calls" ||
  fail "postinst did not create the system user"
grep -q '^chown tarnwick-leaderboard:tarnwick-leaderboard .*/var/lib/tarnwick-leaderboard$' \
  "$scratch/calls" || fail "postinst did not give the data folder to its user"
[ -d "$system/var/lib/tarnwick-leaderboard" ] || fail "postinst did not create the data folder"
echo results >"$system/var/lib/tarnwick-leaderboard/leaderboard.db"
run_script prerm remove || fail "prerm remove failed"
run_script postrm remove || fail "postrm remove failed"
[ -s "$system/var/lib/tarnwick-leaderboard/leaderboard.db" ] || fail "remove deleted the database"
run_script postrm purge || fail "postrm purge failed"
[ ! -e "$system/var/lib/tarnwick-leaderboard" ] || fail "purge kept the database"
cat "$scratch/calls"

echo
if [ $failures -gt 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
