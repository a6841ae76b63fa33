#!/usr/bin/env bash
# Installs the build into a scratch prefix that the test user cannot write, as a system-wide
# install is, and checks that the installed tarnwick-cli keeps its history in that user's data
# folder and says so. The user is "nobody" when the tests run as root, else the current user.
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-install-test-XXXXXX")
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! "$cmake" --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
fi
program=$scratch/prefix/bin/tarnwick-cli
[ -x "$program" ] || fail "tarnwick-cli was not installed"
chmod -R a-w "$scratch/prefix"

mkdir "$scratch/home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$scratch/home"
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
if "${as_user[@]}" test -w "$scratch/prefix/bin"; then fail "the test user can write the prefix"; fi

# Runs the installed `tarnwick-cli history --json` with a fresh environment and checks that it
# names $1 as a file not created yet and lists no runs. $2: XDG_DATA_HOME, or empty for none.
check_names() {
  local expected=$1 xdg=$2
  local env=(HOME="$scratch/home" PATH=/usr/bin:/bin)
  [ -n "$xdg" ] && env+=(XDG_DATA_HOME="$xdg")
  "${as_user[@]}" env -i "${env[@]}" "$program" history --json \
    > "$scratch/out" 2> "$scratch/err" || fail "history exited $?: $(cat "$scratch/err")"
  grep -qxF "tarnwick-cli: history file: $expected (not created yet)" "$scratch/err" ||
    fail "stderr does not name $expected: $(cat "$scratch/err")"
  [ "$(cat "$scratch/out")" = "[]" ] || fail "unexpected output: $(cat "$scratch/out")"
}

check_names "$scratch/home/.local/share/tarnwick/history.json" ""
check_names "$scratch/data/tarnwick/history.json" "$scratch/data"
[ ! -e "$scratch/prefix/bin/history.json" ] || fail "a history appeared in the prefix"
echo "the installed tarnwick-cli keeps its history in the user's data folder"
