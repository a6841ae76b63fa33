#!/usr/bin/env bash
# The package scripts' leaderboard settings (scripts/package-settings.sh): a shipped package
# needs a real host on port 443; a loopback host and another port only for a local test package.
# Each case: the arguments, then the CMake settings expected, or "refused: <part of the reason>".
# Cases marked "ca:" are read as the Linux script reads them, where --ca-file is allowed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
settings=$here/../../scripts/package-settings.sh
failures=0
cases=(
  "--leaderboard-host bench.example.org|-DTARNWICK_LEADERBOARD_HOST=bench.example.org -DTARNWICK_LEADERBOARD_PORT=443"
  "|refused: --leaderboard-host is required"
  "--leaderboard-host|refused: --leaderboard-host needs a value"
  "--leaderboard-host localhost|refused: a package for local tests needs --local-test-package"
  "--leaderboard-host LOCALHOST|refused: a package for local tests needs --local-test-package"
  "--leaderboard-host 127.0.0.1|refused: a package for local tests needs --local-test-package"
  "--leaderboard-host bench.example.org --leaderboard-port 8443|refused: the leaderboard is on port 443"
  "--leaderboard-host bench.example.org --local-test-package --leaderboard-port 8443|refused: only for a loopback host"
  "--leaderboard-host localhost --local-test-package --leaderboard-port 70000|refused: is not a port number"
  "--leaderboard-host localhost --local-test-package --leaderboard-port 0|refused: is not a port number"
  "--leaderboard-host 'bad host'|refused: is not a host name"
  "--leaderboard-host bench.example.org --bogus|refused: unknown option '--bogus'"
  "--leaderboard-host localhost --local-test-package|-DTARNWICK_LEADERBOARD_HOST=localhost -DTARNWICK_LEADERBOARD_PORT=443"
  "--local-test-package --leaderboard-host 127.0.0.1 --leaderboard-port 4443|-DTARNWICK_LEADERBOARD_HOST=127.0.0.1 -DTARNWICK_LEADERBOARD_PORT=4443"
  "--leaderboard-host board.localhost|refused: a package for local tests needs --local-test-package"
  "--leaderboard-host 0.0.0.0|refused: a package for local tests needs --local-test-package"
  "--leaderboard-host bench.example.org --ca-file $0|refused: use the system's certificate store"
  "ca:--leaderboard-host bench.example.org|-DTARNWICK_LEADERBOARD_HOST=bench.example.org -DTARNWICK_LEADERBOARD_PORT=443 -DTARNWICK_LEADERBOARD_CA_FILE="
  "ca:--leaderboard-host bench.example.org --ca-file $0|-DTARNWICK_LEADERBOARD_HOST=bench.example.org -DTARNWICK_LEADERBOARD_PORT=443 -DTARNWICK_LEADERBOARD_CA_FILE=$(realpath "$0")"
  "ca:--leaderboard-host bench.example.org --ca-file /nonexistent.pem|refused: '/nonexistent.pem' is missing or empty"
  "ca:--leaderboard-host localhost|refused: a package for local tests needs --local-test-package"
)
for entry in "${cases[@]}"; do
  args=${entry%%|*} want=${entry#*|} ca=false
  if [[ $args == ca:* ]]; then args=${args#ca:} ca=true; fi
  out=$(bash -c "source '$settings'; package_ca_file_allowed=$ca; read_package_settings $args; echo \"\${package_settings[*]}\"" 2>&1)
  status=$?
  if [[ $want == refused:* ]]; then
    if [ "$status" -eq 2 ] && [[ $out == *"${want#refused: }"* ]]; then
      echo "ok: [$args] refused"
    else
      echo "FAILED: [$args] exit $status, said: $out" >&2
      failures=$((failures + 1))
    fi
  elif [ "$status" -eq 0 ] && [ "$out" = "$want" ]; then
    echo "ok: [$args]"
  else
    echo "FAILED: [$args] exit $status, gave: $out; expected: $want" >&2
    failures=$((failures + 1))
  fi
done
# Each script itself stops on a missing host before it builds anything.
for script in package-windows.sh package-linux.sh; do
  out=$(bash "$here/../../scripts/$script" 2>&1)
  status=$?
  if [ "$status" -eq 2 ] && [[ $out == *"--leaderboard-host is required"* ]]; then
    echo "ok: $script without a host"
  else
    echo "FAILED: $script without a host: exit $status, said: $out" >&2
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
